// Any bytes as a ZIP archive: a message or success, and never a file outside the destination,
// even with links planted inside it that point outside. Spread over threads or with every member
// streamed, the verdict, the written list and the files are those of the plain extraction.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/zip_extract_paths.h"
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

struct Outcome {
  bool ok = false;
  std::string message;
  std::vector<std::string> written;
  std::map<std::string, std::string> files;  // regular files below the destination
};

void plant_links(const fs::path& destination, const fs::path& outside) {
  fs::remove_all(destination);
  fs::remove_all(outside);
  fs::create_directories(destination);
  fs::create_directories(outside);
  // Links a hostile archive could aim at: a folder link and file links pointing out.
  fs::create_directory_symlink(outside, destination / "d");
  fs::create_symlink(outside / "f", destination / "f");
  fs::create_symlink(outside / "a", destination / "a");
}

Outcome extract(const fs::path& archive, const fs::path& destination, const orvale::ExtractTuning& tuning) {
  orvale::WrittenList written;
  Outcome o;
  o.ok = orvale::extract_archive_tuned(archive, destination, written, o.message, tuning);
  if (!o.ok && o.message.empty()) std::abort();
  for (const fs::path& rel : written) {
    if (rel.is_absolute() || rel.empty()) std::abort();
    for (const fs::path& part : rel) {
      if (part == ".." || part == ".") std::abort();
    }
    if (!fs::is_regular_file(fs::symlink_status(destination / rel))) std::abort();
    o.written.push_back(rel.string());
  }
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(destination)) {
    if (e.is_symlink() || !e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    o.files[fs::relative(e.path(), destination).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = work_folder();
  const fs::path archive = root / "archive.zip";
  const fs::path destination = root / "destination";
  const fs::path outside = root / "outside";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  const orvale::ExtractTuning tunings[] = {orvale::plain_extract_tuning(), orvale::default_extract_tuning(),
                                           {2, 1 << 16, 0}};
  Outcome reference;
  for (size_t i = 0; i < std::size(tunings); ++i) {
    plant_links(destination, outside);
    const Outcome o = extract(archive, destination, tunings[i]);
    if (!is_empty_folder(outside)) std::abort();
    if (i == 0) {
      reference = o;
    } else if (o.ok != reference.ok || o.message != reference.message || o.written != reference.written ||
               o.files != reference.files) {
      std::abort();
    }
  }
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name != "archive.zip" && name != "destination" && name != "outside") std::abort();
  }
  return 0;
}
