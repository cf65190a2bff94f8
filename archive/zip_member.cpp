#include "archive/zip_member.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_messages.h"
#include "archive/byte_cursor.h"
#include "archive/crc32.h"
#include "archive/inflater.h"
#include "archive/zip_records.h"

namespace orvale {

namespace {

// Uncompressed sizes stay below 2^31, as the whole-archive reader has them.
constexpr uint64_t largest_member = 0x7fffffff;

bool refuse(const char* message_text, std::string detail_text, std::string& message, std::string& detail) {
  message = message_text;
  detail = std::move(detail_text);
  return false;
}

}  // namespace

bool unpack_member(std::span<const uint8_t> raw, const ZipMemberFacts& facts, std::vector<uint8_t>& out,
                   std::string& message, std::string& detail) {
  using namespace archive_messages;
  if (facts.method != zip::method_stored && facts.method != zip::method_deflated)
    return refuse(unsupported, "compression method " + std::to_string(facts.method), message, detail);
  if (facts.size > largest_member || facts.compressed_size > largest_member)
    return refuse(unsupported, "member too large", message, detail);
  if (facts.method == zip::method_stored && facts.size != facts.compressed_size)
    return refuse(damaged, "stored member whose sizes differ", message, detail);

  ByteCursor cursor(raw.data(), raw.size());
  const zip::LocalHeader header = zip::read_local_header(cursor);
  if (!cursor.ok() || header.signature != zip::local_header_signature)
    return refuse(damaged, "no local header where the member should start", message, detail);
  // The name in the header says these bytes are this member and not a neighbour's.
  const std::string_view name(reinterpret_cast<const char*>(cursor.here()),
                              std::min<size_t>(header.name_length, cursor.remaining()));
  if (header.name_length != facts.name.size() || name != facts.name)
    return refuse(damaged, "the local header names another member", message, detail);
  cursor.skip(uint64_t{header.name_length} + header.extra_length);
  if (!cursor.ok() || cursor.remaining() < facts.compressed_size)
    return refuse(damaged, "member data cut short", message, detail);

  const uint8_t* data = cursor.here();
  out.resize(static_cast<size_t>(facts.size));
  if (facts.size > 0) {
    if (facts.method == zip::method_stored) {
      std::memcpy(out.data(), data, out.size());
    } else {
      const int32_t count = Inflater::decode(out.data(), static_cast<int32_t>(facts.size), data,
                                             static_cast<int32_t>(facts.compressed_size));
      if (count != static_cast<int32_t>(facts.size))
        return refuse(damaged, "deflate stream does not decode to the member's size", message, detail);
    }
  }
  if (crc32(out.data(), out.size()) != facts.crc32) return refuse(damaged, "CRC-32 mismatch", message, detail);
  return true;
}

}  // namespace orvale
