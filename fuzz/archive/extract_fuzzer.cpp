// Any bytes as a ZIP archive: a message or success, and never a file outside the destination,
// even with links planted inside it that point outside.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/zip_reader.h"

namespace fs = std::filesystem;

namespace {

const fs::path& work_folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("orvale-fuzz-extract-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

bool is_empty_folder(const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = work_folder();
  const fs::path archive = root / "archive.zip";
  const fs::path destination = root / "destination";
  const fs::path outside = root / "outside";
  fs::remove_all(destination);
  fs::remove_all(outside);
  fs::create_directories(destination);
  fs::create_directories(outside);
  // Links a hostile archive could aim at: a folder link and file links pointing out.
  fs::create_directory_symlink(outside, destination / "d");
  fs::create_symlink(outside / "f", destination / "f");
  fs::create_symlink(outside / "a", destination / "a");
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  std::vector<fs::path> written;
  std::string message;
  const bool ok = orvale::extract_archive(archive, destination, written, message);
  if (!ok && message.empty()) std::abort();
  for (const fs::path& rel : written) {
    if (rel.is_absolute() || rel.empty()) std::abort();
    for (const fs::path& part : rel) {
      if (part == ".." || part == ".") std::abort();
    }
    if (!fs::is_regular_file(fs::symlink_status(destination / rel))) std::abort();
  }
  if (!is_empty_folder(outside)) std::abort();
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name != "archive.zip" && name != "destination" && name != "outside") std::abort();
  }
  return 0;
}
