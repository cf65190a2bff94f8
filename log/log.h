#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orvale {

// Opens the log file (creating its folder), never through a link planted at its name
// (platform/own_file.h); a file over 256 KiB starts afresh. Failure leaves the log on standard
// output only.
void open_log(const std::filesystem::path& log_file);

// One time-stamped line to the log file and standard output, from any thread. Never fails.
// Hidden controls in the message (core/text.h) are written escaped ("\n", "\x00", "\u202e"), and so
// is each byte that is not UTF-8 ("\xff"): a line stays one line and reads as it is stored.
void log_line(std::string_view message);

// The escaping log_line applies.
std::string escape_control_characters(std::string_view text);

}  // namespace orvale
