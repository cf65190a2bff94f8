#include <windows.h>
#include <tlhelp32.h>

#include "platform/process.h"
#include "platform/win32/wide_text.h"

namespace orvale::platform {

namespace {

bool is_decimal(std::wstring_view text) {
  if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (wchar_t c : text)
    if (c < L'0' || c > L'9') return false;
  return true;
}

bool plain_word(std::wstring_view text) {
  if (text.empty()) return false;
  for (wchar_t c : text)
    if (c == L' ' || c == L'\t' || c == L'"') return false;
  return true;
}

// `text` between double quotes, written so that the program's own splitting of its command line
// (the C runtime's, CommandLineToArgvW) gives `text` back. A backslash is literal there unless
// backslashes run up to a double quote: then each pair stands for one backslash, and an odd one
// escapes the quote. So the backslashes of a folder at a drive root ("X:\") are doubled before the
// closing quote, which would otherwise be taken as part of the value.
std::wstring in_quotes(std::wstring_view text) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// How one argument is written into the command line, in the forms the launcher and the game expect:
// the game's settings overrides (--section.key=value) carry their value in quotes, even an empty
// one; the launcher's own options are quoted whole when their value is text (an address, a path),
// and left bare when it is a number or when there is no value.
std::wstring command_line_piece(const std::wstring& argument) {
  const size_t equals = argument.find(L'=');
  if (equals == std::wstring::npos) return plain_word(argument) ? argument : in_quotes(argument);
  const std::wstring_view name = std::wstring_view(argument).substr(0, equals);
  const std::wstring_view value = std::wstring_view(argument).substr(equals + 1);
  if (name.find(L'.') != std::wstring_view::npos) return argument.substr(0, equals + 1) + in_quotes(value);
  if (is_decimal(value)) return argument;
  return in_quotes(argument);
}

}  // namespace

namespace {

unsigned long spawn(const std::filesystem::path& executable, const std::vector<NativeString>& arguments,
                    const std::filesystem::path& working_folder, HANDLE* keep) {
  // The quoted program path and a blank, then the arguments separated by blanks.
  std::wstring command_line = L"\"" + executable.native() + L"\" ";
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) command_line += L' ';
    command_line += command_line_piece(arguments[i]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The application name is given, so nothing is searched along PATH; CreateProcessW may write
  // into the command line, which therefore lives in a writable buffer.
  if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      working_folder.c_str(), &startup, &process))
    return GetLastError();
  CloseHandle(process.hThread);
  if (keep)
    *keep = process.hProcess;
  else
    CloseHandle(process.hProcess);
  return 0;
}

}  // namespace

unsigned long spawn_detached(const std::filesystem::path& executable, const std::vector<NativeString>& arguments,
                             const std::filesystem::path& working_folder) {
  // No handle is kept on the started program.
  return spawn(executable, arguments, working_folder, nullptr);
}

unsigned long spawn_waitable(const std::filesystem::path& executable, const std::vector<NativeString>& arguments,
                             const std::filesystem::path& working_folder, StartedProcess& started) {
  HANDLE process = nullptr;
  const unsigned long error = spawn(executable, arguments, working_folder, &process);
  if (error == 0) started.handle = reinterpret_cast<intptr_t>(process);
  return error;
}

int wait_for_exit(StartedProcess& started) {
  if (started.handle == -1) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(started.handle);
  started.handle = -1;
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return ended ? static_cast<int>(code) : -1;
}

std::optional<int> exit_code_if_ended(StartedProcess& started) {
  if (started.handle == -1) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(started.handle);
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return std::nullopt;
  DWORD code = 0;
  return GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
}

namespace {

// Empty where the process keeps it to itself (a protected or elevated one).
std::filesystem::path image_path(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return {};
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  const bool read = QueryFullProcessImageNameW(process, 0, path.data(), &size);
  CloseHandle(process);
  if (!read) return {};
  path.resize(size);
  return path;
}

}  // namespace

std::optional<std::vector<RunningProcess>> running_processes() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<RunningProcess> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    processes.push_back({narrow(entry.szExeFile), image_path(entry.th32ProcessID)});
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  CloseHandle(snapshot);
  if (!complete) return std::nullopt;
  return processes;
}

bool is_same_executable(const std::filesystem::path& running, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) full = path;
  return CompareStringOrdinal(running.c_str(), -1, full.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::string error_text(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length && text ? std::wstring(text, length) : L"unknown error";
  if (text) LocalFree(text);
  // The system ends its sentences with a line break, which a log line must not hold.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.pop_back();
  return narrow(message);
}

}  // namespace orvale::platform
