#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/system_font.h"
#include "platform/win32/script_coverage.h"

namespace orvale::platform {

namespace {

constexpr const wchar_t* preferred_faces[] = {L"Segoe UI", L"Tahoma", L"Arial"};

// The system's faces for the scripts Segoe UI lacks, in the order Windows itself falls back.
constexpr const wchar_t* fallback_faces[] = {L"Microsoft YaHei UI",    L"Yu Gothic UI",  L"Malgun Gothic",
                                             L"Microsoft JhengHei UI", L"Leelawadee UI", L"Nirmala UI",
                                             L"Segoe UI Historic",     L"Ebrima",        L"Gadugi",
                                             L"Segoe UI Symbol"};
constexpr size_t max_fallback_faces = 8;
constexpr size_t max_fallback_bytes = size_t(96) << 20;
// A face that adds fewer characters than this to what the others have is not worth its file.
constexpr size_t min_new_characters = 10;
constexpr DWORD collection_tag = 0x66637474;     // 'ttcf', as GetFontData wants it
constexpr DWORD name_table_query = 0x656D616E;   // 'name', as GetFontData wants it
constexpr uint32_t name_table_tag = 0x6E616D65;  // 'name', as the file writes it

uint32_t big_endian32(const FontBytes& bytes, size_t at) {
  const uint8_t* b = bytes.data() + at;
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

bool read_font_data(HDC dc, DWORD table, FontBytes& bytes) {
  const DWORD size = GetFontData(dc, table, 0, nullptr, 0);
  if (size == 0 || size == GDI_ERROR) return false;
  bytes = FontBytes::allocate(size);
  return bytes.size() == size && GetFontData(dc, table, 0, bytes.data(), size) == size;
}

uint32_t big_endian16(const FontBytes& bytes, size_t at) {
  return (uint32_t(bytes.data()[at]) << 8) | uint32_t(bytes.data()[at + 1]);
}

// The naming table of the face of `collection` whose table directory starts at `directory`, or
// nothing when the file is cut short there.
std::optional<std::pair<size_t, size_t>> naming_table(const FontBytes& collection, size_t directory) {
  if (directory > collection.size() || collection.size() - directory < 12) return std::nullopt;
  const size_t tables = big_endian16(collection, directory + 4);
  for (size_t t = 0; t < tables; ++t) {
    const size_t record = directory + 12 + 16 * t;
    if (record + 16 > collection.size()) return std::nullopt;
    if (big_endian32(collection, record) != name_table_tag) continue;
    const size_t offset = big_endian32(collection, record + 8);
    const size_t length = big_endian32(collection, record + 12);
    if (offset > collection.size() || length > collection.size() - offset) return std::nullopt;
    return std::pair{offset, length};
  }
  return std::nullopt;
}

// A face of a collection (.ttc, as Microsoft YaHei is): GDI gives the whole file, and which face
// in it is selected shows only by comparing the selected face's naming table with each face's in
// the file (the faces of a collection often share their outlines, never their names). Windows
// starts its data of table 0 at the selected face's own directory and Wine at the file's start, so
// nothing else of what GDI gives tells them apart on both.
bool selected_face(HDC dc, FontFace& face) {
  FontBytes collection;
  if (!read_font_data(dc, collection_tag, collection)) {
    face.index = 0;
    return read_font_data(dc, 0, face.bytes) && face.bytes.size() >= 12;
  }
  FontBytes name;
  if (collection.size() < 12 || !read_font_data(dc, name_table_query, name)) return false;
  const uint32_t count = big_endian32(collection, 8);
  for (uint32_t i = 0; i < count && 12 + 4 * size_t(i) + 4 <= collection.size(); ++i) {
    const auto table = naming_table(collection, big_endian32(collection, 12 + 4 * size_t(i)));
    if (table && table->second == name.size() &&
        std::equal(name.data(), name.data() + name.size(), collection.data() + table->first)) {
      face.bytes = std::move(collection);
      face.index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Selects the installed face named `face` into `dc` for `use`; nothing happens when GDI would only
// substitute another face for it.
template <typename Use>
void with_face(HDC dc, const wchar_t* face, Use use) {
  HFONT font = CreateFontW(0, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
  if (!font) return;
  HGDIOBJ previous = SelectObject(dc, font);
  wchar_t selected[32] = {};
  if (GetTextFaceW(dc, 32, selected) > 0 && lstrcmpiW(selected, face) == 0) use();
  SelectObject(dc, previous);
  DeleteObject(font);
}

// Symbol fonts and the vertical forms ("@" names) draw no text of any script.
int CALLBACK note_family(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM names) {
  if ((type & TRUETYPE_FONTTYPE) && font->lfCharSet != SYMBOL_CHARSET && font->lfFaceName[0] != L'@')
    reinterpret_cast<std::vector<std::wstring>*>(names)->push_back(font->lfFaceName);
  return 1;
}

// The names of the installed TrueType and OpenType families, in order, once each.
std::vector<std::wstring> installed_families(HDC dc) {
  LOGFONTW any{};
  any.lfCharSet = DEFAULT_CHARSET;
  std::vector<std::wstring> names;
  EnumFontFamiliesExW(dc, &any, note_family, reinterpret_cast<LPARAM>(&names), 0);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

struct Body {
  FontBytes bytes;
  std::wstring face;
  ScriptCoverage coverage;
};

Body body_font(HDC dc) {
  Body body;
  for (const wchar_t* face : preferred_faces) {
    with_face(dc, face, [&] {
      if (!read_font_data(dc, 0, body.bytes)) {
        body.bytes = FontBytes();
        return;
      }
      body.face = face;
      body.coverage = ScriptCoverage::of_selected_font(dc);
    });
    if (!body.bytes.empty()) break;
  }
  return body;
}

class Fallbacks {
 public:
  Fallbacks(HDC dc, const Body& body) : dc_(dc), covered_(body.coverage) { taken_.push_back(body.face); }

  // The named face, unless the limits are reached or GDI would substitute another.
  bool take(const std::wstring& name) {
    bool taken = false;
    with_face(dc_, name.c_str(), [&] {
      FontFace face;
      if (!selected_face(dc_, face) || total_ + face.bytes.size() > max_fallback_bytes) return;
      total_ += face.bytes.size();
      covered_.add(ScriptCoverage::of_selected_font(dc_));
      faces_.push_back(std::move(face));
      taken = true;
    });
    if (taken) taken_.push_back(name);
    return taken;
  }

  // Of the other installed faces, those that bring characters none taken so far has, the most
  // first, as fontconfig's sorted list trimmed to the faces that add characters: where none of
  // the known faces is installed (a bare Wine prefix), whatever is there still draws the text.
  void take_the_most_covering() {
    struct Candidate {
      std::wstring name;
      ScriptCoverage coverage;
    };
    std::vector<Candidate> candidates;
    for (std::wstring& name : installed_families(dc_)) {
      if (std::find(taken_.begin(), taken_.end(), name) != taken_.end()) continue;
      with_face(dc_, name.c_str(), [&] {
        candidates.push_back({std::move(name), ScriptCoverage::of_selected_font(dc_)});
      });
    }
    while (!full() && !candidates.empty()) {
      auto best = candidates.begin();
      for (auto c = candidates.begin(); c != candidates.end(); ++c)
        if (c->coverage.missing_from(covered_) > best->coverage.missing_from(covered_)) best = c;
      if (best->coverage.missing_from(covered_) < min_new_characters) break;
      take(best->name);
      candidates.erase(best);
    }
  }

  bool full() const { return faces_.size() >= max_fallback_faces; }
  std::vector<FontFace> faces() { return std::move(faces_); }

 private:
  HDC dc_;
  ScriptCoverage covered_;
  std::vector<std::wstring> taken_;
  std::vector<FontFace> faces_;
  size_t total_ = 0;
};

std::vector<FontFace> fallback_fonts(HDC dc, const Body& body) {
  Fallbacks fallbacks(dc, body);
  for (const wchar_t* name : fallback_faces) {
    if (fallbacks.full()) break;
    fallbacks.take(name);
  }
  if (!fallbacks.full()) fallbacks.take_the_most_covering();
  return fallbacks.faces();
}

}  // namespace

FontBytes system_body_font() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  FontBytes bytes = body_font(dc).bytes;
  DeleteDC(dc);
  return bytes;
}

std::vector<FontFace> system_fallback_fonts() { return system_fonts().fallbacks; }

SystemFonts system_fonts() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  Body body = body_font(dc);
  SystemFonts fonts{std::move(body.bytes), fallback_fonts(dc, body)};
  DeleteDC(dc);
  return fonts;
}

}  // namespace orvale::platform
