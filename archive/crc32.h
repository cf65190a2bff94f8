#pragma once
#include <cstddef>
#include <cstdint>

namespace orvale {

// The CRC-32 of ZIP (ISO-HDLC: reflected polynomial 0xEDB88320, initial value and final complement
// 0xFFFFFFFF); empty data gives 0.
uint32_t crc32(const uint8_t* data, size_t size);

// Continues `crc` (a finished CRC-32 of the bytes before, 0 for none) over more bytes, so a member
// can be checked piece by piece as it passes: crc32_update(crc32(a), b) == crc32(a + b).
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size);

// The ways of computing it, each with the `crc32_update` contract, for tests to hold against each
// other. `bytewise` is the plain table-driven form; `sliced` reads eight bytes per step and is the
// portable fallback; `folded` uses carry-less multiplication and is only callable when
// `folded_available()` says the processor has it.
namespace crc32_paths {
uint32_t bytewise(uint32_t crc, const uint8_t* data, size_t size);
uint32_t sliced(uint32_t crc, const uint8_t* data, size_t size);
bool folded_available();
uint32_t folded(uint32_t crc, const uint8_t* data, size_t size);
}  // namespace crc32_paths

}  // namespace orvale
