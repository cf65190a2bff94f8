#include "archive/crc32.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVALE_CRC32_FOLDED 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace orvale {

namespace {

using Table = std::array<uint32_t, 256>;

constexpr Table make_table() {
  Table table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// slices[k][n] is the CRC register after byte n followed by k zero bytes, so eight table reads
// advance the register by eight bytes at once.
constexpr std::array<Table, 8> make_slices() {
  std::array<Table, 8> slices{};
  slices[0] = make_table();
  for (int k = 1; k < 8; ++k) {
    for (uint32_t n = 0; n < 256; ++n) {
      const uint32_t previous = slices[k - 1][n];
      slices[k][n] = (previous >> 8) ^ slices[0][previous & 0xff];
    }
  }
  return slices;
}

constexpr std::array<Table, 8> slices = make_slices();
constexpr const Table& table = slices[0];

uint32_t bytes_into_register(uint32_t c, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
  return c;
}

uint32_t sliced_into_register(uint32_t c, const uint8_t* data, size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; size >= 8; data += 8, size -= 8) {
      uint64_t word;
      std::memcpy(&word, data, 8);
      const uint32_t low = static_cast<uint32_t>(word) ^ c;
      const uint32_t high = static_cast<uint32_t>(word >> 32);
      c = slices[7][low & 0xff] ^ slices[6][(low >> 8) & 0xff] ^ slices[5][(low >> 16) & 0xff] ^ slices[4][low >> 24] ^
          slices[3][high & 0xff] ^ slices[2][(high >> 8) & 0xff] ^ slices[1][(high >> 16) & 0xff] ^ slices[0][high >> 24];
    }
  }
  return bytes_into_register(c, data, size);
}

#ifdef ORVALE_CRC32_FOLDED

// Folding constants for the reflected polynomial: x^(32 * k) mod P for the fold distances of four
// and one 128-bit lanes, the 64-to-32 step, and P with its Barrett quotient (each shifted left by
// one, as reflected carry-less products come out one bit short).
alignas(16) constexpr uint64_t fold_by_4[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr uint64_t fold_by_1[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr uint64_t fold_to_32[2] = {0x0163cd6124, 0};
alignas(16) constexpr uint64_t barrett[2] = {0x01db710641, 0x01f7011641};

#define ORVALE_FOLDING __attribute__((target("pclmul,sse2")))

ORVALE_FOLDING inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One lane moved forward by the distance the constants in `k` stand for, then the next data added.
ORVALE_FOLDING inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// `size` is a multiple of 16 and at least 64.
ORVALE_FOLDING uint32_t folded_into_register(uint32_t c, const uint8_t* data, size_t size) {
  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  size -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(fold_by_4));
  for (; size >= 64; data += 64, size -= 64) {
    x1 = fold(x1, k, load(data));
    x2 = fold(x2, k, load(data + 16));
    x3 = fold(x3, k, load(data + 32));
    x4 = fold(x4, k, load(data + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(fold_by_1));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; size >= 16; data += 16, size -= 16) x1 = fold(x1, k, load(data));

  // 128 bits to 64, to 32 with the low words masked, then the Barrett reduction.
  const __m128i low_words = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(fold_to_32));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low_words), k, 0x00), x2);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(barrett));
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low_words), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low_words), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool processor_folds() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (ecx & bit_PCLMUL) != 0;
}

#endif

// Below this the set-up and the final reduction of the folded form cost more than they save.
constexpr size_t folded_minimum = 64;

}  // namespace

namespace crc32_paths {

uint32_t bytewise(uint32_t crc, const uint8_t* data, size_t size) { return ~bytes_into_register(~crc, data, size); }

uint32_t sliced(uint32_t crc, const uint8_t* data, size_t size) { return ~sliced_into_register(~crc, data, size); }

bool folded_available() {
#ifdef ORVALE_CRC32_FOLDED
  static const bool available = processor_folds();
  return available;
#else
  return false;
#endif
}

uint32_t folded(uint32_t crc, const uint8_t* data, size_t size) {
  uint32_t c = ~crc;
#ifdef ORVALE_CRC32_FOLDED
  if (size >= folded_minimum) {
    const size_t whole = size & ~size_t{15};
    c = folded_into_register(c, data, whole);
    data += whole;
    size -= whole;
  }
#endif
  return ~sliced_into_register(c, data, size);
}

}  // namespace crc32_paths

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
  if (size >= folded_minimum && crc32_paths::folded_available()) return crc32_paths::folded(crc, data, size);
  return crc32_paths::sliced(crc, data, size);
}

uint32_t crc32(const uint8_t* data, size_t size) { return crc32_update(0, data, size); }

}  // namespace orvale
