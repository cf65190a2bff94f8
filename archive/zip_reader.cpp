#include "archive/zip_reader.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string_view>

#include "archive/byte_cursor.h"
#include "archive/crc32.h"
#include "archive/inflater.h"
#include "archive/zip_records.h"
#include "platform/archive_output.h"
#include "core/native_string.h"

namespace orvale {

namespace {

constexpr const char* cannot_open = "Could not open the downloaded file.";
constexpr const char* not_archive = "The downloaded file is not a valid archive.";
constexpr const char* cannot_read = "Could not read the downloaded file.";
constexpr const char* unsupported = "The downloaded archive uses an unsupported format.";
constexpr const char* damaged = "The downloaded archive is damaged.";
constexpr const char* unsafe_name = "The downloaded archive contains an unsafe file name.";
constexpr const char* cannot_create = "Could not write update files. Check the folder is not read-only.";
constexpr const char* cannot_write = "Could not write update files. Is the disk full?";

constexpr int max_name_length = 260;

// Every read is a seek to an absolute offset and a read of exactly that many bytes.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  bool is_open() const { return in_.is_open(); }

  bool size(uint64_t& out) {
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (!in_ || end < 0) return false;
    out = static_cast<uint64_t>(end);
    return true;
  }

  bool read_at(uint64_t offset, uint8_t* into, size_t count) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!in_) return false;
    in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
    return static_cast<size_t>(in_.gcount()) == count;
  }

 private:
  std::ifstream in_;
};

// A buffer reused from member to member; growing it leaves the new bytes uninitialised, since
// every byte is read or decoded into before use.
class MemberBuffer {
 public:
  uint8_t* reserve(size_t size) {
    if (size > capacity_) {
      data_ = std::make_unique_for_overwrite<uint8_t[]>(size);
      capacity_ = size;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};

enum class NameVerdict { file, directory, unsafe };

// The name rules in their order; `relative` receives the cleaned path of a file member.
NameVerdict clean_name(std::string_view name, std::filesystem::path& relative) {
  auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  if (name.empty()) return NameVerdict::unsafe;
  if (is_separator(name.back())) return NameVerdict::directory;
  if (name.size() > max_name_length || is_separator(name.front()) || name.find(':') != std::string_view::npos) {
    return NameVerdict::unsafe;
  }
  relative.clear();
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") return NameVerdict::unsafe;
    // A name that is not UTF-8 has no faithful path; it is refused like any other unusable name.
    std::filesystem::path converted;
    if (!utf8_to_path(component, converted)) return NameVerdict::unsafe;
    relative /= converted;
  }
  return relative.empty() ? NameVerdict::unsafe : NameVerdict::file;
}

// Raw DEFLATE cannot expand more than 258 bytes per 2 bits of input, and past the end of its input
// the decoder runs out of bits within a few dozen matches; a larger declared size can never decode
// to exactly that size, so it is damaged without reserving the memory.
bool size_is_reachable(uint32_t compressed, uint32_t uncompressed) {
  return uncompressed <= static_cast<uint64_t>(compressed) * 1032 + 65536;
}

bool is_executable(const zip::CentralHeader& h) {
  if ((h.version_made_by >> 8) != zip::made_by_unix) return false;
  const uint32_t mode = h.external_attributes >> 16;
  return (mode & 0111) != 0;
}

}  // namespace

bool extract_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                     std::vector<std::filesystem::path>& written, std::string& message) {
  written.clear();
  auto fail = [&message](const char* text) {
    message = text;
    return false;
  };

  ArchiveFile file(archive);
  if (!file.is_open()) return fail(cannot_open);
  uint64_t file_size = 0;
  if (!file.size(file_size)) return fail(cannot_read);
  if (file_size < zip::end_record_size) return fail(not_archive);

  const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(file_size, zip::max_comment_size + zip::end_record_size));
  std::vector<uint8_t> tail(tail_size);
  if (!file.read_at(file_size - tail_size, tail.data(), tail_size)) return fail(cannot_read);
  // The signature nearest the end wins; the comment length is not consulted.
  size_t found = tail_size;
  for (size_t at = tail_size - zip::end_record_size + 1; at-- > 0;) {
    ByteCursor probe(tail.data() + at, 4);
    if (probe.u32() == zip::end_record_signature) {
      found = at;
      break;
    }
  }
  if (found == tail_size) return fail(not_archive);
  ByteCursor end_cursor(tail.data() + found, zip::end_record_size);
  const zip::EndRecord end = zip::read_end_record(end_cursor);

  if (end.total_entries == zip::zip64_entry_count || end.directory_offset == zip::zip64_offset ||
      static_cast<uint64_t>(end.directory_offset) + end.directory_size > file_size) {
    return fail(unsupported);
  }
  std::vector<uint8_t> directory(end.directory_size);
  if (!file.read_at(end.directory_offset, directory.data(), directory.size())) return fail(cannot_read);

  MemberBuffer compressed_buffer;
  MemberBuffer unpacked_buffer;
  ByteCursor cursor(directory.data(), directory.size());
  for (uint32_t entry = 0; entry < end.total_entries; ++entry) {
    const size_t header_start = cursor.position();
    if (cursor.remaining() < zip::central_header_size) return fail(damaged);
    const zip::CentralHeader h = zip::read_central_header(cursor);
    if (h.signature != zip::central_header_signature || cursor.remaining() < h.name_length) return fail(damaged);
    const std::string_view name(reinterpret_cast<const char*>(cursor.here()), h.name_length);
    const uint64_t next_header = header_start + static_cast<uint64_t>(zip::central_header_size) + h.name_length +
                                 h.extra_length + h.comment_length;
    auto move_to_next = [&] {
      ByteCursor rewound(directory.data(), directory.size());
      rewound.skip(next_header);  // past the end leaves nothing, which the next entry reports
      cursor = rewound;
    };

    std::filesystem::path relative;
    const NameVerdict verdict = clean_name(name, relative);
    if (verdict == NameVerdict::unsafe) return fail(unsafe_name);
    if (verdict == NameVerdict::directory) {
      move_to_next();
      continue;
    }

    if ((h.flags & zip::flag_encrypted) || (h.method != zip::method_stored && h.method != zip::method_deflated) ||
        h.compressed_size == zip::zip64_size || static_cast<int32_t>(h.uncompressed_size) < 0) {
      return fail(unsupported);
    }

    uint8_t local_bytes[zip::local_header_size];
    if (!file.read_at(h.local_header_offset, local_bytes, sizeof local_bytes)) return fail(damaged);
    ByteCursor local_cursor(local_bytes, sizeof local_bytes);
    const zip::LocalHeader local = zip::read_local_header(local_cursor);
    if (local.signature != zip::local_header_signature) return fail(damaged);
    const uint64_t data_start = static_cast<uint64_t>(h.local_header_offset) + zip::local_header_size +
                                local.name_length + local.extra_length;
    if (data_start + h.compressed_size > file_size) return fail(damaged);

    uint8_t* const compressed = compressed_buffer.reserve(h.compressed_size);
    if (h.compressed_size != 0 && !file.read_at(data_start, compressed, h.compressed_size)) return fail(cannot_read);

    const uint8_t* content = compressed;
    const size_t content_size = h.uncompressed_size;
    if (h.method == zip::method_deflated) {
      if (h.uncompressed_size != 0) {
        if (!size_is_reachable(h.compressed_size, h.uncompressed_size)) return fail(damaged);
        uint8_t* const unpacked = unpacked_buffer.reserve(h.uncompressed_size);
        const int32_t result = Inflater::decode(unpacked, static_cast<int32_t>(h.uncompressed_size), compressed,
                                                static_cast<int32_t>(h.compressed_size));
        if (result != static_cast<int32_t>(h.uncompressed_size)) return fail(damaged);
        content = unpacked;
      }
    } else if (h.compressed_size != h.uncompressed_size) {
      return fail(damaged);
    }
    if (crc32(content, content_size) != h.crc32) return fail(damaged);

    switch (platform::write_member_file(destination, relative, content, content_size, is_executable(h))) {
      case platform::MemberWrite::written: break;
      case platform::MemberWrite::cannot_create: return fail(cannot_create);
      case platform::MemberWrite::write_failed: return fail(cannot_write);
    }
    written.push_back(relative);
    move_to_next();
  }
  return true;
}

}  // namespace orvale
