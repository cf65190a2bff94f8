/*
 * Turns an error number into words in two steps: a message table, winhttp.dll's or the system's,
 * is asked first, and a fixed list of phrases stands in when that yields nothing. An empty result
 * means that neither had words for the code.
 */
#include "platform/win32/winhttp_error_text.h"

#include <winhttp.h>

#include "platform/win32/wide_text.h"

namespace orvale::platform {

namespace {

std::string system_message(DWORD code) {
  const bool winhttp_code = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST;
  // No arguments are passed for inserts, so they are ignored: a %1 in a message stays as it is.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (winhttp_code ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function makes the buffer itself and writes its
  // address through this parameter, hence the cast of &text; LocalFree below releases it.
  // GetModuleHandleW adds no reference to the library, so there is none to give back.
  const DWORD length = FormatMessageW(flags, winhttp_code ? GetModuleHandleW(L"winhttp.dll") : nullptr, code, 0,
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The length leaves out the terminating null and is 0 on failure, which gives an empty string.
  std::string out = length && text ? narrow(std::wstring_view(text, length)) : std::string();
  if (text) LocalFree(text);
  // Strips these characters in whatever order they end the text: "Access is denied.\r\n" becomes
  // "Access is denied". A message made of nothing else ends up empty, and own_words is then asked.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

// For the errors a player meets, in case the system has no words for them.
std::string own_words(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "the server did not answer in time";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "no connection to the server could be made";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection to the server was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's answer is not valid HTTP";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "the secure channel (TLS) to the server could not be set up";
    case ERROR_WINHTTP_SECURE_FAILURE: return "the secure connection failed: its certificate or TLS was refused";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "the server's certificate is from an authority that is not trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "the server's certificate is for another name";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "the server's certificate has expired or is not valid yet";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "the server's certificate is not valid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "the server's certificate was revoked";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return "the server's certificate could not be checked for revocation";
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return "the server's certificate is not meant for a web server";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return "the server asks for a client certificate";
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR: return "the system's proxy service could not find the proxy";
    case ERROR_WINHTTP_AUTODETECTION_FAILED: return "no proxy configuration could be found on the network";
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT: return "the proxy configuration script does not work";
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: return "the proxy configuration script could not be downloaded";
    // Any other code gives an empty string, which winhttp_error_text passes on.
    default: return {};
  }
}

}  // namespace

std::string winhttp_error_text(DWORD code) {
  std::string text = system_message(code);
  return text.empty() ? own_words(code) : text;
}

}  // namespace orvale::platform
