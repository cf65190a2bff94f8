#pragma once
// The words a log line gives beside a WinHTTP or system error number.
#include <windows.h>

#include <string>

namespace orvale::platform {

// The system's message for `code` (winhttp.dll's message table for WinHTTP's own codes), without
// its line break and final full stop; where the system has none (Wine's winhttp.dll has no
// table), the launcher's own words for the errors a player meets; else empty.
std::string winhttp_error_text(DWORD code);

}  // namespace orvale::platform
