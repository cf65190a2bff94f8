#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "platform/folder_picker.h"
#include "platform/win32/wide_text.h"

namespace orvale::platform {

FolderChoice pick_folder(void* parent, const std::string& title) {
  // The shell's dialog needs a single-threaded apartment on the calling (UI) thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wide_title = widen(title);
  BROWSEINFOW browse{};
  browse.hwndOwner = static_cast<HWND>(parent);
  browse.lpszTitle = wide_title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;  // 0x41
  FolderChoice choice;
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
    // Without COM the shell's dialog cannot be shown at all.
    choice.outcome = FolderChoice::Outcome::Unavailable;
    choice.detail = "CoInitializeEx failed (" + std::to_string(static_cast<unsigned long>(com)) + ")";
    return choice;
  }
  if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse)) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(item, path) && path[0] != L'\0') {
      choice.outcome = FolderChoice::Outcome::Chosen;
      choice.folder = std::filesystem::path(path);
    }
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return choice;
}

}  // namespace orvale::platform
