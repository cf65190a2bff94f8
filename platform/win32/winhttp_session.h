#pragma once
#include <windows.h>
#include <winhttp.h>

#include <span>

namespace orvale::platform {

// Windows 8.1 and later find the proxy as the rest of the system does (the user's settings, a
// configuration script, automatic detection); an older system may refuse that access type, and
// then the machine's WinHTTP setting (netsh winhttp) is what a request takes.
inline constexpr DWORD launcher_access_types[] = {WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                                  WINHTTP_ACCESS_TYPE_DEFAULT_PROXY};

// A session with the launcher's user agent and the first of `access_types` the system takes
// (`taken`); null when it takes none.
HINTERNET open_winhttp_session(std::span<const DWORD> access_types, DWORD& taken);

}  // namespace orvale::platform
