#pragma once
#include <cstddef>
#include <cstdint>

namespace orvale {

// The CRC-32 of ZIP (ISO-HDLC: reflected polynomial 0xEDB88320, initial value and final complement
// 0xFFFFFFFF); empty data gives 0.
uint32_t crc32(const uint8_t* data, size_t size);

}  // namespace orvale
