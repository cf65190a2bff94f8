#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// What is known of one member before its bytes arrive (from a file list, not from the archive's
// own directory): its bytes are taken only when they agree with all of it.
struct ZipMemberFacts {
  std::string_view name;  // as the archive stores it
  uint16_t method = 0;    // 0 stored, 8 deflated
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint32_t crc32 = 0;
};

// Unpacks one member from its raw bytes as they lie in the archive: its local header, then its
// data (anything after the data is ignored). False with the reader's sentence when the header is
// not this member's, the data is cut short, or the unpacked bytes differ in size or CRC-32; the
// detail goes to `detail` for the log.
bool unpack_member(std::span<const uint8_t> raw, const ZipMemberFacts& facts, std::vector<uint8_t>& out,
                   std::string& message, std::string& detail);

// Where a streamed member's unpacked bytes go, piece by piece; `restart` voids everything taken so
// far (the decoder starts the member over).
struct MemberSink {
  void* context = nullptr;
  void (*take)(void* context, const uint8_t* data, size_t size) = nullptr;
  void (*restart)(void* context) = nullptr;
};

// The same checks, with the unpacked bytes handed to `sink` as they come (about 1 MiB held at
// once) rather than held whole: the caller writes them out and hashes them on the way. Nothing the
// sink took counts unless this returns true.
bool unpack_member_streamed(std::span<const uint8_t> raw, const ZipMemberFacts& facts, const MemberSink& sink,
                            std::string& message, std::string& detail);

}  // namespace orvale
