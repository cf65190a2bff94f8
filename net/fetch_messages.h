#pragma once
#include <cstddef>

namespace orvale::fetch_messages {

// The sentences HttpFetch gives, the same on every platform.
inline constexpr const char* bad_address = "Bad update address.";
inline constexpr const char* cannot_start = "Could not reach the update server.";
inline constexpr const char* unreachable = "Could not reach the update server. Check your internet connection.";
// The same when the request went to a proxy: the proxy, or the way past it, is what failed.
inline constexpr const char* unreachable_through_proxy =
    "Could not reach the update server through the proxy. Check the proxy settings and your internet connection.";
inline constexpr const char* untrusted =
    "Could not check the update server's certificate. Check the computer's date and time, or tell the maintainers.";
// Also WinHTTP's secure-channel error, which Wine gives for a refused certificate too.
inline constexpr const char* insecure =
    "Could not make a secure connection to the update server. Check the computer's date and time, and that no proxy "
    "or security program is in the way.";
inline constexpr const char* interrupted = "The download was interrupted.";
inline constexpr const char* cannot_open = "Could not save the download. Check the folder is not read-only.";
inline constexpr const char* cannot_write = "Could not save the download. Is the disk full?";
inline constexpr const char* cancelled = "Stopped because the launcher is closing.";
// Also the check's answer to a manifest it cannot read.
inline constexpr const char* unexpected = "The update server sent something unexpected.";

// Manifests and changelogs are a few KiB; a server that sends more into memory is not one of ours.
inline constexpr size_t memory_body_limit = size_t{8} << 20;

}  // namespace orvale::fetch_messages
