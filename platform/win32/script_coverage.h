#pragma once
// Which characters of the world's scripts a font face has, for choosing the faces that fill in
// what the body font lacks (on Linux fontconfig's sorted list does that).
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvale::platform {

class ScriptCoverage {
 public:
  ScriptCoverage();
  // The characters of the font selected into `dc` (GetFontUnicodeRanges); none when GDI cannot say.
  static ScriptCoverage of_selected_font(HDC dc);
  // How many of this face's characters `have` lacks.
  size_t missing_from(const ScriptCoverage& have) const;
  void add(const ScriptCoverage& other);

 private:
  // Code points from `first` to `last`, both included.
  void set_range(uint32_t first, uint32_t last);
  std::vector<uint64_t> bits_;
};

}  // namespace orvale::platform
