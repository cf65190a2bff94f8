/*
 * Gives tests their scratch folders, whole-file reads and writes, repeatable random bytes and the
 * folders of the build. The folder paths come from the environment, with values compiled in as the
 * fallback.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>

namespace orvale::test {

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("orvale-test-" + std::to_string(rd()) + std::to_string(rd()));
    // False means that the name was already taken, so another is drawn; other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // A bare file name has no parent to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
  // In large reads: a stream's own buffer turns megabytes into thousands of small reads.
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  std::string buffer(1 << 16, '\0');
  // The last read usually falls short and fails, yet its bytes count: 70000 bytes arrive as 65536
  // and then 4464.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    bytes.append(buffer.data(), static_cast<size_t>(in.gcount()));
  return bytes;
}

static std::filesystem::path from_env(const char* name, const char* built_in) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset.
  return std::filesystem::path(value && *value ? value : built_in);
}

std::filesystem::path source_dir() { return from_env("ORVALE_SOURCE_DIR", ORVALE_TEST_SOURCE_DIR); }
std::filesystem::path build_dir() { return from_env("ORVALE_BUILD_DIR", ORVALE_TEST_BUILD_DIR); }
std::filesystem::path corpora_dir() { return from_env("ORVALE_CORPORA", ORVALE_TEST_CORPORA); }

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

}  // namespace orvale::test
