// Stand-in for the game and for a new launcher: records the command line it was given and its
// working folder (UTF-16, one per line) into the file named by ORVALE_ECHO_RECORD, then ends.
#include <windows.h>

#include <string>

int main() {
  wchar_t record[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"ORVALE_ECHO_RECORD", record, MAX_PATH) == 0) return 1;
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring text = std::wstring(GetCommandLineW()) + L"\n" + folder + L"\n";
  // Written aside and renamed, so a reader never sees half a record.
  const std::wstring partial = std::wstring(record) + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  return MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
