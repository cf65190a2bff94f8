/*
 * Builds a ZIP archive in memory in one pass over the members. Each member adds a local header,
 * name and data to the output and a matching entry to a separate directory buffer, which is
 * appended after the last member and followed by the end record. An override replaces the computed
 * value where it is written and nothing is checked, so the records can contradict each other.
 */
#include "zip_builder.h"

#include <zlib.h>

#include "inflate_helpers.h"

namespace orvale::test {

namespace {

// Keeps the low 16 bits and writes the low byte first, so 0x4b50 becomes 50 4b.
void u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(std::vector<uint8_t>& out, uint32_t v) {
  u16(out, v & 0xffff);
  u16(out, v >> 16);
}
void append(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

uint32_t reference_crc32(const std::vector<uint8_t>& data) {
  return static_cast<uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

std::vector<uint8_t> build_zip(const std::vector<ZipMember>& members, const ZipLayout& layout) {
  std::vector<uint8_t> out = layout.prefix;
  std::vector<uint8_t> directory;
  for (const ZipMember& m : members) {
    // Bytes given in m.data are written as they are, even for method 8, while the CRC and unpacked
    // size still come from m.content.
    const std::vector<uint8_t> data = m.data ? *m.data : m.method == 8 ? zlib_raw_deflate(m.content, 6) : m.content;
    const uint32_t crc = m.crc32 ? *m.crc32 : reference_crc32(m.content);
    const uint32_t csize = m.compressed_size ? *m.compressed_size : static_cast<uint32_t>(data.size());
    const uint32_t usize = m.uncompressed_size ? *m.uncompressed_size : static_cast<uint32_t>(m.content.size());
    // Taken before the header is written, and out already holds the prefix: after a 10-byte prefix
    // the first offset is 10.
    const uint32_t offset = m.local_offset ? *m.local_offset : static_cast<uint32_t>(out.size());
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, m.flags);
    u16(out, m.method);
    u32(out, 0);
    u32(out, crc);
    u32(out, csize);
    u32(out, usize);
    u16(out, static_cast<uint32_t>(m.name.size()));
    u16(out, 0);
    append(out, m.name);
    append(out, data);

    u32(directory, 0x02014b50);
    u16(directory, m.version_made_by);
    u16(directory, 20);
    u16(directory, m.flags);
    u16(directory, m.method);
    u32(directory, 0);
    u32(directory, crc);
    u32(directory, csize);
    u32(directory, usize);
    u16(directory, static_cast<uint32_t>(m.name.size()));
    u16(directory, static_cast<uint32_t>(m.extra.size()));
    u16(directory, static_cast<uint32_t>(m.comment.size()));
    u16(directory, 0);
    u16(directory, 0);
    // The Unix mode sits in the upper half: 0100644 is 0x81a4 and gives 0x81a40000.
    u32(directory, m.unix_mode << 16);
    u32(directory, offset);
    append(directory, m.name);
    append(directory, m.extra);
    append(directory, m.comment);
  }
  // Must be read before the directory is appended, while out.size() is still its start.
  const uint32_t directory_offset = static_cast<uint32_t>(out.size());
  append(out, directory);
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint32_t>(members.size()));
  u16(out, layout.total_entries ? *layout.total_entries : static_cast<uint32_t>(members.size()));
  u32(out, layout.directory_size ? *layout.directory_size : static_cast<uint32_t>(directory.size()));
  u32(out, layout.directory_offset ? *layout.directory_offset : directory_offset);
  u16(out, static_cast<uint32_t>(layout.comment.size()));
  append(out, layout.comment);
  append(out, layout.after_end_record);
  return out;
}

}  // namespace orvale::test
