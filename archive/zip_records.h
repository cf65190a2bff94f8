#pragma once
#include <cstdint>

#include "archive/byte_cursor.h"

namespace orvale::zip {

// The records of the ZIP subset read here (PKWARE APPNOTE), all little-endian.
constexpr uint32_t end_record_signature = 0x06054b50;
constexpr uint32_t central_header_signature = 0x02014b50;
constexpr uint32_t local_header_signature = 0x04034b50;

constexpr int end_record_size = 22;
constexpr int max_comment_size = 65535;
constexpr int central_header_size = 46;
constexpr int local_header_size = 30;

constexpr uint16_t zip64_entry_count = 0xffff;
constexpr uint32_t zip64_offset = 0xffffffff;
constexpr uint32_t zip64_size = 0xffffffff;
constexpr uint16_t flag_encrypted = 1u << 0;
constexpr uint16_t method_stored = 0;
constexpr uint16_t method_deflated = 8;
constexpr int made_by_unix = 3;  // high byte of "version made by"

struct EndRecord {
  uint16_t total_entries;
  uint32_t directory_size;
  uint32_t directory_offset;
};

// The cursor stands on the signature; only whole records are read.
inline EndRecord read_end_record(ByteCursor& c) {
  EndRecord r{};
  c.skip(10);  // signature, disk numbers, entries on this disk
  r.total_entries = c.u16();
  r.directory_size = c.u32();
  r.directory_offset = c.u32();
  return r;
}

struct CentralHeader {
  uint32_t signature;
  uint16_t version_made_by;
  uint16_t flags;
  uint16_t method;
  uint32_t crc32;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint16_t name_length;
  uint16_t extra_length;
  uint16_t comment_length;
  uint32_t external_attributes;
  uint32_t local_header_offset;
};

inline CentralHeader read_central_header(ByteCursor& c) {
  CentralHeader h{};
  h.signature = c.u32();
  h.version_made_by = c.u16();
  c.skip(2);  // version needed
  h.flags = c.u16();
  h.method = c.u16();
  c.skip(4);  // modification time and date
  h.crc32 = c.u32();
  h.compressed_size = c.u32();
  h.uncompressed_size = c.u32();
  h.name_length = c.u16();
  h.extra_length = c.u16();
  h.comment_length = c.u16();
  c.skip(4);  // disk number start, internal attributes
  h.external_attributes = c.u32();
  h.local_header_offset = c.u32();
  return h;
}

struct LocalHeader {
  uint32_t signature;
  uint16_t name_length;
  uint16_t extra_length;
};

inline LocalHeader read_local_header(ByteCursor& c) {
  LocalHeader h{};
  h.signature = c.u32();
  c.skip(22);  // versions, flags, method, time, date, CRC and sizes: the directory's copies count
  h.name_length = c.u16();
  h.extra_length = c.u16();
  return h;
}

}  // namespace orvale::zip
