/*
 * Opens a WinHTTP session by trying the given proxy access types in order until one is accepted.
 */
#include "platform/win32/winhttp_session.h"

#include <string>

#include "core/version.h"
#include "platform/win32/wide_text.h"

namespace orvale::platform {

HINTERNET open_winhttp_session(std::span<const DWORD> access_types, DWORD& taken) {
  const std::wstring agent = widen(user_agent);
  for (DWORD access : access_types) {
    if (HINTERNET session = WinHttpOpen(agent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
      taken = access;
      return session;
    }
  }
  // `taken` keeps its earlier value here.
  return nullptr;
}

}  // namespace orvale::platform
