/*
 * Checks one member's raw bytes against facts known beforehand and hands the unpacked bytes to a
 * sink. `unpack_member` is a thin layer that supplies a sink appending to a vector;
 * `unpack_member_streamed` does the work. The facts and the local header are checked before any
 * byte reaches the sink, then stored data goes out in one piece and deflated data passes through
 * the decoder's windows. A CRC-32 is kept beside the sink and compared last, so a mismatch shows
 * only after the sink has taken everything.
 */
#include "archive/zip_member.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/archive_messages.h"
#include "archive/byte_cursor.h"
#include "archive/crc32.h"
#include "archive/inflater.h"
#include "archive/zip_records.h"

namespace orvale {

namespace {

// Uncompressed sizes stay below 2^31, as the whole-archive reader has them.
constexpr uint64_t largest_member = 0x7fffffff;
// The decoder's windows: input taken from memory in these pieces, output handed on in these.
constexpr size_t stream_input_size = 256 << 10;
constexpr size_t stream_output_size = 1 << 20;

bool refuse(const char* message_text, std::string detail_text, std::string& message, std::string& detail) {
  message = message_text;
  detail = std::move(detail_text);
  return false;
}

}  // namespace

bool unpack_member_streamed(std::span<const uint8_t> raw, const ZipMemberFacts& facts, const MemberSink& sink,
                            std::string& message, std::string& detail) {
  using namespace archive_messages;
  if (facts.method != zip::method_stored && facts.method != zip::method_deflated)
    return refuse(unsupported, "compression method " + std::to_string(facts.method), message, detail);
  // The decoder takes and returns sizes as int32_t; this limit keeps the casts below from changing
  // the value.
  if (facts.size > largest_member || facts.compressed_size > largest_member)
    return refuse(unsupported, "member too large", message, detail);
  // The length check below covers `compressed_size` bytes, but the stored path takes `size` bytes.
  // With 60 packed and 100 declared, 40 bytes past the checked range would be read.
  if (facts.method == zip::method_stored && facts.size != facts.compressed_size)
    return refuse(damaged, "stored member whose sizes differ", message, detail);

  ByteCursor cursor(raw.data(), raw.size());
  const zip::LocalHeader header = zip::read_local_header(cursor);
  if (!cursor.ok() || header.signature != zip::local_header_signature)
    return refuse(damaged, "no local header where the member should start", message, detail);
  // The name in the header says these bytes are this member and not a neighbour's.
  const std::string_view name(reinterpret_cast<const char*>(cursor.here()),
                              std::min<size_t>(header.name_length, cursor.remaining()));
  // The view is clamped to the bytes present, so a name cut short differs in length and fails here
  // too.
  if (header.name_length != facts.name.size() || name != facts.name)
    return refuse(damaged, "the local header names another member", message, detail);
  // The extra field's length comes from this local header, as the facts do not hold it. A 9-byte
  // name and a 20-byte extra field put the data 29 bytes further on.
  cursor.skip(uint64_t{header.name_length} + header.extra_length);
  if (!cursor.ok() || cursor.remaining() < facts.compressed_size)
    return refuse(damaged, "member data cut short", message, detail);

  struct Ends {
    const MemberSink& sink;
    const uint8_t* data;
    uint64_t position = 0;
    uint32_t crc = 0;
  } ends{sink, cursor.here()};
  auto take = [](Ends& e, const uint8_t* bytes, size_t size) {
    e.crc = crc32_update(e.crc, bytes, size);
    e.sink.take(e.sink.context, bytes, size);
  };
  // A deflated member of size 0 skips the decoder and gives the sink nothing; its CRC stays 0, so
  // the facts must say 0 too.
  if (facts.method == zip::method_stored || facts.size == 0) {
    if (facts.method == zip::method_stored) take(ends, ends.data, static_cast<size_t>(facts.size));
  } else {
    // The decoder holds a window of the output; the input is all in memory already.
    const auto input = std::make_unique_for_overwrite<uint8_t[]>(stream_input_size);
    const auto output = std::make_unique_for_overwrite<uint8_t[]>(stream_output_size);
    InflateStream stream{};
    stream.context = &ends;
    // Copying from memory cannot fail, so there is no read failure to look for after decoding.
    stream.read = [](void* c, uint8_t* into, size_t size) {
      Ends& e = *static_cast<Ends*>(c);
      std::memcpy(into, e.data + e.position, size);
      e.position += size;
      return true;
    };
    stream.take = [](void* c, const uint8_t* bytes, size_t size) {
      Ends& e = *static_cast<Ends*>(c);
      e.crc = crc32_update(e.crc, bytes, size);
      e.sink.take(e.sink.context, bytes, size);
    };
    // Input position, CRC and sink go back together; a CRC still covering voided bytes would fail
    // a good member.
    stream.restart = [](void* c) {
      Ends& e = *static_cast<Ends*>(c);
      e.position = 0;
      e.crc = 0;
      e.sink.restart(e.sink.context);
    };
    stream.input_buffer = input.get();
    stream.input_capacity = stream_input_size;
    stream.output_buffer = output.get();
    stream.output_capacity = stream_output_size;
    stream.input_size = facts.compressed_size;
    const InflateResult result = decode_streamed(stream, static_cast<int32_t>(facts.size),
                                                 InflatePaths::bulk_and_exact);
    if (result.count != static_cast<int32_t>(facts.size))
      return refuse(damaged, "deflate stream does not decode to the member's size", message, detail);
  }
  if (ends.crc != facts.crc32) return refuse(damaged, "CRC-32 mismatch", message, detail);
  return true;
}

bool unpack_member(std::span<const uint8_t> raw, const ZipMemberFacts& facts, std::vector<uint8_t>& out,
                   std::string& message, std::string& detail) {
  // An early refusal thus leaves `out` empty, while a CRC mismatch leaves the rejected bytes in
  // it.
  out.clear();
  MemberSink sink;
  sink.context = &out;
  sink.take = [](void* c, const uint8_t* bytes, size_t size) {
    static_cast<std::vector<uint8_t>*>(c)->insert(static_cast<std::vector<uint8_t>*>(c)->end(), bytes, bytes + size);
  };
  sink.restart = [](void* c) { static_cast<std::vector<uint8_t>*>(c)->clear(); };
  return unpack_member_streamed(raw, facts, sink, message, detail);
}

}  // namespace orvale
