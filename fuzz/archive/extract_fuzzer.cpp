// Any bytes as a ZIP archive: a message or success, and never a file outside the destination,
// even with links planted inside it that point outside. Spread over threads or with every member
// streamed, the verdict, the written list and the files are those of the plain extraction.
//
// The reader runs with its files kept in memory (the real reader, with the memory writer behind
// MemberWriter's operations); every ORVALE_FUZZ_DISK_EVERY-th input (256 unless set; 1 when the
// corpus is replayed) also goes to the disk, where the files must be those the memory held, and
// where planted links must lead nothing outside. Every archive the reader accepts is read again
// by libarchive, an independent reader: the same names in the same order and the same bytes, apart
// from the differences listed at `libarchive_differs`.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_extract_paths.h"
#include "archive/zip_reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/memory_archive_output.h"

namespace fs = std::filesystem;

namespace {

const fs::path& work_folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("orvale-fuzz-extract-" + std::to_string(::getpid()));
    fs::create_directories(f);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(work_folder(), ec);
    });
    return f;
  }();
  return folder;
}

struct Entry {
  bool folder = false;
  bool executable = false;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};

struct Outcome {
  bool ok = false;
  std::string message;
  std::vector<std::string> written;
  std::map<std::string, Entry> entries;  // every folder and file below the destination
  bool operator==(const Outcome&) const = default;
};

// Spread over helpers, an extraction that fails may leave folders a plain one never made (for
// members after the failure, whose files are removed again); the files and the verdict are the same.
bool same_files(const Outcome& a, const Outcome& b) {
  if (a.ok != b.ok || a.message != b.message || a.written != b.written) return false;
  auto files = [](const Outcome& o) {
    std::map<std::string, Entry> out;
    for (const auto& [name, e] : o.entries)
      if (!e.folder) out.emplace(name, e);
    return out;
  };
  return files(a) == files(b);
}

void check_written_names(const orvale::WrittenList& written, Outcome& o) {
  for (const fs::path& rel : written) {
    FUZZ_CHECK(!rel.is_absolute() && !rel.empty());
    for (const fs::path& part : rel) FUZZ_CHECK(part != ".." && part != ".");
    o.written.push_back(rel.string());
  }
  if (!o.ok) FUZZ_CHECK(!o.message.empty());
}

Outcome extract_in_memory(const fs::path& archive, const orvale::ExtractTuning& tuning) {
  orvale::platform::MemoryFolder folder;
  orvale::WrittenList written;
  Outcome o;
  o.ok = orvale::extract_archive_to<orvale::platform::MemoryMemberWriter>(archive, &folder, written, o.message, tuning);
  check_written_names(written, o);
  for (auto& [name, e] : folder.entries) o.entries[name] = {e.folder, e.executable, std::move(e.bytes)};
  for (const std::string& name : o.written) FUZZ_CHECK(o.entries.contains(name) && !o.entries[name].folder);
  return o;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Outcome extract_on_disk(const fs::path& archive, const fs::path& destination, const orvale::ExtractTuning& tuning) {
  orvale::WrittenList written;
  Outcome o;
  o.ok = orvale::extract_archive_tuned(archive, destination, written, o.message, tuning);
  check_written_names(written, o);
  for (const std::string& name : o.written) FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(destination / name)));
  if (!fs::exists(destination)) return o;  // no file member: no writer made it
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(destination)) {
    if (e.is_symlink()) continue;
    const std::string name = fs::relative(e.path(), destination).string();
    if (e.is_directory()) {
      o.entries[name].folder = true;
    } else if (e.is_regular_file()) {
      struct stat st {};
      FUZZ_CHECK(::stat(e.path().c_str(), &st) == 0);
      o.entries[name] = {false, (st.st_mode & S_IXUSR) != 0, file_bytes(e.path())};
    }
  }
  return o;
}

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

// The disk holds what the memory held, and links planted in the destination lead nowhere.
void check_on_disk(const fs::path& archive, const orvale::ExtractTuning* tunings, size_t count,
                   const Outcome& in_memory) {
  const fs::path root = work_folder();
  const fs::path destination = root / "destination";
  const fs::path outside = root / "outside";
  fs::remove_all(destination);
  fs::remove_all(outside);
  FUZZ_CHECK(extract_on_disk(archive, destination, tunings[0]) == in_memory);

  Outcome reference;
  for (size_t i = 0; i < count; ++i) {
    plant_links(destination, outside);
    Outcome o = extract_on_disk(archive, destination, tunings[i]);
    FUZZ_CHECK(fs::is_directory(outside) && fs::is_empty(outside));
    if (i == 0) {
      reference = std::move(o);
    } else {
      FUZZ_CHECK(same_files(o, reference));
    }
  }
  for (const fs::directory_entry& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    FUZZ_CHECK(name == "archive.zip" || name == "destination" || name == "outside");
  }
  fs::remove_all(destination);
  fs::remove_all(outside);
}

// The cleaned name as the reader's rules make it: components split at both slashes, empty and
// "." components dropped.
std::string cleaned(std::string_view name) {
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

struct LibarchiveReading {
  bool read = false;
  std::vector<std::string> names;           // of the file members, cleaned, in order
  std::map<std::string, std::string> last;  // the bytes each name has last
};

LibarchiveReading read_with_libarchive(const uint8_t* data, size_t size) {
  LibarchiveReading r;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  if (archive_read_open_memory(a, data, size) != ARCHIVE_OK) {
    archive_read_free(a);
    return r;
  }
  struct archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  static char buffer[1 << 16];
  while ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    const char* raw = archive_entry_pathname(entry);
    const std::string_view name = raw ? raw : "";
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      archive_read_data_skip(a);
      continue;
    }
    std::string bytes;
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    if (n < 0) break;
    if (archive_entry_filetype(entry) == AE_IFLNK && archive_entry_symlink(entry)) bytes = archive_entry_symlink(entry);
    const std::string clean = cleaned(name);
    r.names.push_back(clean);
    r.last[clean] = std::move(bytes);
  }
  r.read = status == ARCHIVE_EOF;
  archive_read_free(a);
  return r;
}

// What in an archive lets two correct readers part ways: the reader takes names, methods and
// flags from the central directory and never a member's mode, where libarchive also reads the
// local headers and the modes. Found by a walk of the headers of its own.
std::vector<const char*> known_differences(const uint8_t* data, size_t size) {
  auto u16 = [&](size_t at) { return at + 2 <= size ? uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 : 0u; };
  auto u32 = [&](size_t at) { return at + 4 <= size ? u16(at) | u16(at + 2) << 16 : 0u; };
  std::vector<const char*> found;
  if (size < 22) return found;
  size_t end = size - 22 + 1;
  const size_t lowest = size > 65557 ? size - 65557 : 0;
  do --end;
  while (end > lowest && u32(end) != 0x06054b50);
  if (u32(end) != 0x06054b50) return found;
  if (u16(end + 10) == 0) found.push_back("no entries");
  if (u16(end + 4) != 0 || u16(end + 6) != 0 || u16(end + 8) != u16(end + 10))
    found.push_back("end record disk fields");
  if (end + 22 + u16(end + 20) != size) found.push_back("end record comment length");
  if (uint64_t{u32(end + 16)} + u32(end + 12) != end) found.push_back("directory not right before the end record");
  size_t at = u32(end + 16);
  for (uint32_t i = 0, count = u16(end + 10); i < count && at + 46 <= size && u32(at) == 0x02014b50; ++i) {
    const uint32_t name_length = u16(at + 28), local = u32(at + 42);
    if (u16(at + 10) != 0 && u16(at + 10) != 8) found.push_back("other method");
    const uint32_t mode = u32(at + 38) >> 16;
    if (u16(at + 4) >> 8 == 3 && (mode & 0170000) != 0100000 && (mode & 0170000) != 0) found.push_back("mode");
    if (u32(at + 38) & 0x10) found.push_back("MS-DOS directory attribute");
    // libarchive also reads the descriptor after the data, which the reader never consults.
    if (u16(at + 8) & 8) found.push_back("data descriptor");
    if (u16(at + 30) != 0) found.push_back("central extra field");
    if (local + 30 > size || u32(local) != 0x04034b50) {
      found.push_back("local header");
    } else {
      const uint32_t local_name_length = u16(local + 26);
      if (u16(local + 8) != u16(at + 10)) found.push_back("local method");
      if (u16(local + 6) != u16(at + 8)) found.push_back("local flags");
      if (u16(local + 28) != 0) found.push_back("local extra field");
      // With a data descriptor (flag 3) the local fields may be zero; libarchive still compares
      // them when they are not.
      const bool local_fields_differ = u32(local + 14) != u32(at + 16) || u32(local + 18) != u32(at + 20) ||
                                       u32(local + 22) != u32(at + 24);
      const bool local_fields_zero = (u32(local + 14) | u32(local + 18) | u32(local + 22)) == 0;
      if (local_fields_differ && (!(u16(local + 6) & 8) || !local_fields_zero)) found.push_back("local sizes or CRC");
      if (local_name_length != name_length || local + 30 + name_length > size || at + 46 + name_length > size ||
          std::memcmp(data + local + 30, data + at + 46, name_length) != 0)
        found.push_back("local name");
    }
    at += 46 + name_length + u16(at + 30) + u16(at + 32);
    if (at > uint64_t{u32(end + 16)} + u32(end + 12)) found.push_back("directory entry past the directory's end");
  }
  // The reader reads as many entries as the end record counts; libarchive also reads whatever the
  // directory's size leaves after them.
  if (at < uint64_t{u32(end + 16)} + u32(end + 12)) found.push_back("directory bytes after its last entry");
  return found;
}

// Whether any local or central header anywhere in the bytes names a method other than stored
// and deflated.
bool holds_other_methods(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 12 <= size; ++at) {
    if (data[at] != 'P' || data[at + 1] != 'K') continue;
    size_t method = 0;
    if (data[at + 2] == 3 && data[at + 3] == 4) method = at + 8;
    if (data[at + 2] == 1 && data[at + 3] == 2) method = at + 10;
    if (method == 0 || method + 2 > size) continue;
    const unsigned value = data[method] | data[method + 1] << 8;
    if (value != 0 && value != 8) return true;
  }
  return false;
}

// How often each known difference excused a disagreement, printed at exit.
std::map<std::string, unsigned>& disagreements() {
  static std::map<std::string, unsigned>* counts = [] {
    auto* c = new std::map<std::string, unsigned>;
    std::atexit([] {
      for (const auto& [what, n] : disagreements())
        std::fprintf(stderr, "fuzz_extract: libarchive differs: %s: %u\n", what.c_str(), n);
    });
    return c;
  }();
  return *counts;
}

// The reader accepted the archive: libarchive must read it the same way, names and bytes, unless
// the archive holds one of the known differences. Refused archives are only counted.
void check_against_libarchive(const uint8_t* data, size_t size, const Outcome& o) {
  // Members of other methods (LZMA's dictionaries run to gigabytes) are refused here unread, and
  // libarchive is not asked to decode them, wherever it might find their headers.
  const std::vector<const char*> excuses = known_differences(data, size);
  if (holds_other_methods(data, size)) {
    if (o.ok) ++disagreements()["accepted here, not asked of libarchive: headers of other methods"];
    return;
  }
  const LibarchiveReading other = read_with_libarchive(data, size);
  if (!o.ok) {
    if (other.read) ++disagreements()["refused here, read by libarchive: " + o.message];
    return;
  }
  bool same = other.read && other.names == o.written;
  for (const auto& [name, bytes] : other.last)
    same = same && o.entries.count(name) && o.entries.at(name).bytes == bytes;
  if (same) return;
  if (excuses.empty()) {
    std::fprintf(stderr, "fuzz_extract: libarchive %s the archive the reader accepted\n",
                 other.read ? "read differently" : "refused");
    std::abort();
  }
  ++disagreements()[std::string("accepted here, ") + (other.read ? "read differently" : "refused") +
                    " by libarchive, with " + excuses.front()];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Names as UTF-8 bytes from libarchive too, whatever the flag bit 11 says.
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  const fs::path archive = work_folder() / "archive.zip";
  {
    // A new file each time: ext4 writes a truncated file's data back when it is closed.
    ::unlink(archive.c_str());
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size) && ::close(fd) == 0);
  }

  const orvale::ExtractTuning tunings[] = {orvale::plain_extract_tuning(), orvale::default_extract_tuning(),
                                           {2, 1 << 16, 0}};
  const Outcome reference = extract_in_memory(archive, tunings[0]);
  for (size_t i = 1; i < std::size(tunings); ++i)
    FUZZ_CHECK(same_files(extract_in_memory(archive, tunings[i]), reference));
  check_against_libarchive(data, size, reference);
  if (runs++ % orvale::fuzz::disk_every() == 0) check_on_disk(archive, tunings, std::size(tunings), reference);
  return 0;
}
