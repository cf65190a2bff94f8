#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/system_font.h"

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
constexpr DWORD collection_tag = 0x66637474;  // 'ttcf', as GetFontData wants it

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

// A face of a collection (.ttc, as Microsoft YaHei is): GDI gives the whole file, and which face
// in it is selected shows only by comparing the face's own table directory with each of the file's.
bool selected_face(HDC dc, FontFace& face) {
  FontBytes own;
  if (!read_font_data(dc, 0, own) || own.size() < 12) return false;
  FontBytes collection;
  if (!read_font_data(dc, collection_tag, collection)) {
    face.bytes = std::move(own);
    face.index = 0;
    return true;
  }
  if (collection.size() < 12) return false;
  const size_t directory = 12 + 16 * ((size_t(own.data()[4]) << 8) | own.data()[5]);
  const uint32_t count = big_endian32(collection, 8);
  for (uint32_t i = 0; i < count && 12 + 4 * size_t(i) + 4 <= collection.size(); ++i) {
    const size_t offset = big_endian32(collection, 12 + 4 * size_t(i));
    if (directory > own.size() || offset + directory > collection.size()) continue;
    if (std::equal(own.data(), own.data() + directory, collection.data() + offset)) {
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

// The whole font file behind `face`, or nothing when GDI would only substitute another face for it.
FontBytes font_file(HDC dc, const wchar_t* face) {
  FontBytes bytes;
  with_face(dc, face, [&] {
    if (!read_font_data(dc, 0, bytes)) bytes = FontBytes();
  });
  return bytes;
}

}  // namespace

FontBytes system_body_font() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  FontBytes bytes;
  for (const wchar_t* face : preferred_faces) {
    bytes = font_file(dc, face);
    if (!bytes.empty()) break;
  }
  DeleteDC(dc);
  return bytes;
}

std::vector<FontFace> system_fallback_fonts() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  std::vector<FontFace> faces;
  size_t total = 0;
  for (const wchar_t* name : fallback_faces) {
    if (faces.size() >= max_fallback_faces) break;
    with_face(dc, name, [&] {
      FontFace face;
      if (!selected_face(dc, face) || total + face.bytes.size() > max_fallback_bytes) return;
      total += face.bytes.size();
      faces.push_back(std::move(face));
    });
  }
  DeleteDC(dc);
  return faces;
}

SystemFonts system_fonts() { return SystemFonts{system_body_font(), system_fallback_fonts()}; }

}  // namespace orvale::platform
