#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvale::test {

// Writes ZIP archives field by field, so a test can make any field lie.
struct ZipMember {
  std::string name;
  std::vector<uint8_t> content;  // the unpacked bytes
  uint16_t method = 8;           // 0 stored, 8 deflated (compressed here with zlib)
  uint16_t flags = 0;
  uint16_t version_made_by = 0x031e;  // Unix
  uint32_t unix_mode = 0100644;
  std::optional<std::vector<uint8_t>> data;  // the stored bytes as written, instead of compressing
  std::optional<uint32_t> crc32;
  std::optional<uint32_t> compressed_size;
  std::optional<uint32_t> uncompressed_size;
  std::optional<uint32_t> local_offset;
  std::vector<uint8_t> extra;
  std::string comment;
};

struct ZipLayout {
  std::vector<uint8_t> prefix;  // bytes before the first local header (offsets are not shifted)
  std::string comment;
  std::optional<uint16_t> total_entries;
  std::optional<uint32_t> directory_size;
  std::optional<uint32_t> directory_offset;
  std::vector<uint8_t> after_end_record;
};

std::vector<uint8_t> build_zip(const std::vector<ZipMember>& members, const ZipLayout& layout = {});
uint32_t reference_crc32(const std::vector<uint8_t>& data);

}  // namespace orvale::test
