#pragma once
#include <cstdint>

namespace orvale {

// Wide lookup tables for the bulk loop: one probe of the low `primary bits` of the bit buffer gives
// the whole decoded symbol (literal byte, or base value and extra-bit count), and codes longer than
// the primary width take one more probe into a subtable.
//
// Entry layout: bits 0..7 the bits the entry consumes (a value's code length plus its extra bits,
// a link's primary width), bits 8..11 a value's code length (where its extra bits start) or a
// link's subtable index width, bit 12 end of block, bit 13 subtable link, bit 14 a symbol of the
// code that the format does not define (literal/length 286 and 287, distance 30 and 31), bit 15
// any entry that is not a plain literal or value (the three above, and a code word the stream may
// not use, which has no other bit), bits 16..30 base value or subtable offset, bit 31 literal with
// the byte in bits 16..23. So the low byte alone is the shift count, a value's bits 8..15 alone are
// the shift to its extra bits, and a literal tests as a negative number.
namespace decode_entry {
constexpr uint32_t end_of_block = 1u << 12;
constexpr uint32_t subtable = 1u << 13;
constexpr uint32_t invalid_symbol = 1u << 14;
constexpr uint32_t exceptional = 1u << 15;
constexpr uint32_t literal = 1u << 31;
constexpr uint32_t invalid_code = exceptional;
inline bool is_literal(uint32_t entry) { return static_cast<int32_t>(entry) < 0; }
inline uint32_t consumed_bits(uint32_t entry) { return entry & 0xff; }
inline uint32_t code_bits(uint32_t entry) { return (entry >> 8) & 15; }
inline uint32_t payload(uint32_t entry) { return entry >> 16; }
inline uint8_t literal_byte(uint32_t entry) { return static_cast<uint8_t>(entry >> 16); }
}  // namespace decode_entry

constexpr int litlen_primary_bits = 11;
constexpr int distance_primary_bits = 8;

// Each subtable holds at most 2^(15 - primary bits) entries and each belongs to at least one symbol.
struct LitlenDecodeTable {
  uint32_t entries[(1 << litlen_primary_bits) + 288 * (1 << (15 - litlen_primary_bits))];
};
struct DistanceDecodeTable {
  uint32_t entries[(1 << distance_primary_bits) + 32 * (1 << (15 - distance_primary_bits))];
};

// Both expect a length list that passed `code_lengths_valid`, and its `count_lengths`.
void build_litlen_decode_table(LitlenDecodeTable& table, const uint8_t* lengths, int count,
                               const uint32_t (&counts)[16]);
void build_distance_decode_table(DistanceDecodeTable& table, const uint8_t* lengths, int count,
                                 const uint32_t (&counts)[16]);

// RFC 1951 section 3.2.5.
inline constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

}  // namespace orvale
