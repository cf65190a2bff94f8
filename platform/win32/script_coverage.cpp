#include "platform/win32/script_coverage.h"

#include <algorithm>
#include <bit>
#include <memory>

namespace orvale::platform {

namespace {

struct Block {
  uint32_t first, last;
};

// The scripts a game folder's name or a changelog may be written in, beside the Latin ones every
// body font has: a face counts only for its characters of these.
constexpr Block probed_blocks[] = {
    {0x0370, 0x03FF},  // Greek
    {0x0400, 0x052F},  // Cyrillic
    {0x0530, 0x058F},  // Armenian
    {0x0590, 0x05FF},  // Hebrew
    {0x0600, 0x06FF},  // Arabic
    {0x0900, 0x0DFF},  // Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada,
                       // Malayalam, Sinhala
    {0x0E00, 0x0EFF},  // Thai, Lao
    {0x10A0, 0x10FF},  // Georgian
    {0x1100, 0x11FF},  // Hangul Jamo
    {0x1200, 0x137F},  // Ethiopic
    {0x3000, 0x30FF},  // CJK punctuation, Hiragana, Katakana
    {0x3130, 0x318F},  // Hangul compatibility Jamo
    {0x4E00, 0x9FFF},  // CJK Unified Ideographs
    {0xAC00, 0xD7A3},  // Hangul syllables
    {0xFF00, 0xFFEF},  // Halfwidth and fullwidth forms
};

constexpr size_t probed_count() {
  size_t count = 0;
  for (const Block& block : probed_blocks) count += block.last - block.first + 1;
  return count;
}

}  // namespace

ScriptCoverage::ScriptCoverage() : bits_((probed_count() + 63) / 64, 0) {}

void ScriptCoverage::set_range(uint32_t first, uint32_t last) {
  size_t base = 0;
  for (const Block& block : probed_blocks) {
    for (uint32_t c = std::max(first, block.first); c <= std::min(last, block.last); ++c) {
      const size_t bit = base + (c - block.first);
      bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    base += block.last - block.first + 1;
  }
}

ScriptCoverage ScriptCoverage::of_selected_font(HDC dc) {
  const DWORD size = GetFontUnicodeRanges(dc, nullptr);
  if (size < sizeof(GLYPHSET)) return {};
  // GLYPHSET ends in a variable array of ranges: room for all of them, suitably aligned.
  std::unique_ptr<uint64_t[]> room(new uint64_t[(size + 7) / 8]);
  GLYPHSET* set = reinterpret_cast<GLYPHSET*>(room.get());
  if (GetFontUnicodeRanges(dc, set) == 0) return {};
  ScriptCoverage coverage;
  for (DWORD i = 0; i < set->cRanges; ++i)
    if (set->ranges[i].cGlyphs > 0)
      coverage.set_range(set->ranges[i].wcLow, uint32_t{set->ranges[i].wcLow} + set->ranges[i].cGlyphs - 1);
  return coverage;
}

size_t ScriptCoverage::missing_from(const ScriptCoverage& have) const {
  size_t count = 0;
  for (size_t i = 0; i < bits_.size(); ++i) count += static_cast<size_t>(std::popcount(bits_[i] & ~have.bits_[i]));
  return count;
}

void ScriptCoverage::add(const ScriptCoverage& other) {
  for (size_t i = 0; i < bits_.size(); ++i) bits_[i] |= other.bits_[i];
}

}  // namespace orvale::platform
