#include <windows.h>

#include "platform/system_font.h"

namespace orvale::platform {

namespace {

constexpr const wchar_t* preferred_faces[] = {L"Segoe UI", L"Tahoma", L"Arial"};

// The whole font file behind `face`, or nothing when GDI would only substitute another face for it.
std::vector<uint8_t> font_file(HDC dc, const wchar_t* face) {
  HFONT font = CreateFontW(0, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
  if (!font) return {};
  std::vector<uint8_t> bytes;
  HGDIOBJ previous = SelectObject(dc, font);
  wchar_t selected[32] = {};
  if (GetTextFaceW(dc, 32, selected) > 0 && lstrcmpiW(selected, face) == 0) {
    const DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
    if (size != 0 && size != GDI_ERROR) {
      bytes.resize(size);
      if (GetFontData(dc, 0, 0, bytes.data(), size) != size) bytes.clear();
    }
  }
  SelectObject(dc, previous);
  DeleteObject(font);
  return bytes;
}

}  // namespace

std::vector<uint8_t> system_body_font() {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  std::vector<uint8_t> bytes;
  for (const wchar_t* face : preferred_faces) {
    bytes = font_file(dc, face);
    if (!bytes.empty()) break;
  }
  DeleteDC(dc);
  return bytes;
}

}  // namespace orvale::platform
