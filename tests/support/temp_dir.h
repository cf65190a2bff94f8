#pragma once
#include <filesystem>
#include <string>

namespace orvale::test {

// A fresh folder under the system temp folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// The same bytes for the same seed, for archives that must not compress away.
std::string random_bytes(size_t n, unsigned seed);

// Paths the build passes to every test through the environment.
std::filesystem::path source_dir();
std::filesystem::path build_dir();
std::filesystem::path corpora_dir();

}  // namespace orvale::test
