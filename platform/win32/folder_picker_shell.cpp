#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/folder_picker.h"
#include "platform/win32/wide_text.h"

namespace orvale::platform {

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
