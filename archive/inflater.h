#pragma once
#include <cstddef>
#include <cstdint>

namespace orvale {

// Raw DEFLATE (RFC 1951) into a buffer of fixed capacity. Returns the number of bytes written, or
// -1 for any fault in the stream. Allocates nothing.
struct Inflater {
  static int32_t decode(uint8_t* output, int32_t capacity, const uint8_t* input, int32_t input_length);
};

// Which loops `decode_stream` may use. `bulk_and_exact` takes the fastest bulk loop this processor
// runs, `baseline_bulk_and_exact` the one built for every x86-64 (or other) processor, and
// `exact_only` keeps every block on the byte-at-a-time reader, so tests can hold each bulk loop
// against it on the same input.
enum class InflatePaths { bulk_and_exact, baseline_bulk_and_exact, exact_only };

// Why a stream was refused. Callers outside the decoder only see -1; the kind lets each test of a
// faulty stream check that it failed for the reason it was made for.
enum class InflateFault {
  none,
  invalid_code,             // a code word the current code does not contain
  input_exhausted,          // symbol decoding needed input after the implicit bits
  ended_on_implicit_bits,   // a block ended on bits that are not in the input
  oversubscribed_code,      // a code-length set that gives out more codes than a length allows
  repeat_without_previous,  // code-length symbol 16 at the first position
  repeat_past_lengths,      // a code-length run past HLIT + HDIST
  invalid_litlen_symbol,    // 286 or 287
  invalid_distance_symbol,  // 30 or 31
  distance_too_far,         // reaching before the start of the output
  output_full,              // more output than the capacity
  stored_length_mismatch,   // NLEN is not the complement of LEN
  stored_past_input,        // LEN passes the end of the input
  block_type_3,
  input_unreadable,  // a streamed member's input could not be read
};

struct InflateResult {
  int32_t count;  // bytes written, or -1
  InflateFault fault;
};

InflateResult decode_stream(uint8_t* output, int32_t capacity, const uint8_t* input, int32_t input_length,
                            InflatePaths paths);

// The far ends of a decode that holds only a window of the member: more input is read from
// `read` into the input buffer as the decoder needs it, and decoded bytes are handed to `take` as
// the output buffer fills, all but the last 32 KiB, which back-references may still reach.
struct InflateStream {
  void* context;
  // Reads exactly `size` bytes of the member's next input; false when they cannot be read.
  bool (*read)(void* context, uint8_t* into, size_t size);
  // Takes the next `size` decoded bytes.
  void (*take)(void* context, const uint8_t* data, size_t size);
  // Starts the member over: input from its first byte, nothing taken.
  void (*restart)(void* context);
  uint8_t* input_buffer;
  size_t input_capacity;  // at least 4 KiB
  uint8_t* output_buffer;
  size_t output_capacity;  // at least 64 KiB
  uint64_t input_size;     // the member's compressed size
  bool read_failed;        // set when `read` failed; the result is then -1
};

// Decodes one member of `capacity` bytes through `stream`; the same result as `decode_stream` over
// the whole input in memory.
InflateResult decode_streamed(InflateStream& stream, int32_t capacity, InflatePaths paths);

}  // namespace orvale
