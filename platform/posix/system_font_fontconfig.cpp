#include "platform/system_font.h"

#include <errno.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace orvale::platform {

namespace {

// The Windows faces first, for players who installed them; then what Linux desktops ship.
constexpr const char* preferred_faces[] = {"Segoe UI", "Tahoma", "Arial", "Noto Sans", "DejaVu Sans",
                                           "Liberation Sans"};

// fontconfig always answers with some font; only a match whose family is the asked name counts,
// so an alias (Arial served by Liberation Sans) does not pass for the real face.
bool family_is(FcPattern* match, const char* face) {
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
    if (strcasecmp(reinterpret_cast<const char*>(family), face) == 0) return true;
  return false;
}

// A single-face TrueType or OpenType file, which the GUI's rasteriser reads whole.
bool scalable_format(FcPattern* match) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(match, FC_FONTFORMAT, 0, &format) != FcResultMatch) return true;
  const std::string f = reinterpret_cast<const char*>(format);
  return f == "TrueType" || f == "CFF";
}

bool usable_file(FcPattern* match, std::string& file) {
  FcChar8* path = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &path) != FcResultMatch) return false;
  int index = 0;
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch && index != 0) return false;
  if (!scalable_format(match)) return false;
  file = reinterpret_cast<const char*>(path);
  return true;
}

std::string matching_file(FcConfig* config, const char* face) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face));
  if (!pattern) return {};
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::string file;
  if (match && !(family_is(match, face) && usable_file(match, file))) file.clear();
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

// What a fallback may cost at start: faces are read whole, and CJK collections are large.
constexpr size_t max_fallback_faces = 8;
constexpr size_t max_fallback_bytes = size_t(96) << 20;

// Read in one go: the fallbacks run to megabytes (CJK collections), and a start waits for them.
FontBytes file_bytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  FontBytes bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    bytes = FontBytes::allocate(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.shrink_to(done);  // a file cut short while read is taken as far as it goes, as a stream read would
  ::close(fd);
  return bytes;
}

struct BodyFont {
  FontBytes bytes;
  std::string file;
};

BodyFont body_font(FcConfig* config) {
  for (const char* face : preferred_faces) {
    const std::string file = matching_file(config, face);
    if (file.empty()) continue;
    FontBytes bytes = file_bytes(file);
    // Anything this small is no font file; the rasteriser would refuse it anyway.
    if (bytes.size() > 100) return BodyFont{std::move(bytes), file};
  }
  return {};
}

// `body_file` is left out: the GUI would never take a glyph from it that the body font lacks.
std::vector<FontFace> fallback_fonts(FcConfig* config, const std::string& body_file) {
  // fontconfig's own fallback order for a sans-serif face, trimmed to the fonts that each add
  // characters none before them has: the first is the desktop's body font (often ours too), the
  // rest cover the scripts it lacks.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  std::vector<FontFace> faces;
  if (!pattern) return faces;
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(config, pattern, FcTrue, nullptr, &result);
  size_t total = 0;
  for (int i = 0; sorted && i < sorted->nfont && faces.size() < max_fallback_faces; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcChar8* path = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !scalable_format(font)) continue;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    if (index == 0 && reinterpret_cast<const char*>(path) == body_file) continue;
    FontFace face{file_bytes(reinterpret_cast<const char*>(path)), index};
    if (face.bytes.size() <= 100 || total + face.bytes.size() > max_fallback_bytes) continue;
    total += face.bytes.size();
    faces.push_back(std::move(face));
  }
  if (sorted) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  return faces;
}

}  // namespace

FontBytes system_body_font() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  FontBytes bytes = body_font(config).bytes;
  FcConfigDestroy(config);
  return bytes;
}

std::vector<FontFace> system_fallback_fonts() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  std::vector<FontFace> faces = fallback_fonts(config, body_font(config).file);
  FcConfigDestroy(config);
  return faces;
}

SystemFonts system_fonts() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  BodyFont body = body_font(config);
  SystemFonts fonts{std::move(body.bytes), fallback_fonts(config, body.file)};
  FcConfigDestroy(config);
  return fonts;
}

}  // namespace orvale::platform
