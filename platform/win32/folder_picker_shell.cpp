#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/folder_picker.h"

namespace orvale::platform {

namespace {

std::wstring widen(const std::string& text) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(void* parent, const std::string& title) {
  // The shell's dialog needs a single-threaded apartment on the calling (UI) thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wide_title = widen(title);
  BROWSEINFOW browse{};
  browse.hwndOwner = static_cast<HWND>(parent);
  browse.lpszTitle = wide_title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;  // 0x41
  std::optional<std::filesystem::path> folder;
  if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse)) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(item, path) && path[0] != L'\0') folder = std::filesystem::path(path);
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return folder;
}

}  // namespace orvale::platform
