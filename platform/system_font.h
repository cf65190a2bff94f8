#pragma once
#include <vector>

#include "platform/font_bytes.h"

namespace orvale::platform {

// The whole file of the first installed face of the launcher's preferred list; empty when none is.
FontBytes system_body_font();

// A font file and the face in it (collections hold several).
struct FontFace {
  FontBytes bytes;
  int index = 0;
};

// Installed faces that cover scripts the body font lacks (CJK, Cyrillic, Thai, Devanagari, Hebrew,
// Arabic, ...), best first. The GUI takes a glyph from them only where the body font has none, so
// the body font's own file is never among them.
std::vector<FontFace> system_fallback_fonts();

// Both of the above from a single look at the installed fonts; on Linux that reads fontconfig's
// configuration once instead of twice, the larger part of the cost.
struct SystemFonts {
  FontBytes body;
  std::vector<FontFace> fallbacks;
};
SystemFonts system_fonts();

}  // namespace orvale::platform
