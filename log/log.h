#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orvale {

// Opens updates/launcher.log (creating the folder); a file over 256 KiB starts afresh.
// Failure leaves the log on standard output only.
void open_log(const std::filesystem::path& log_file);

// One time-stamped line to the log file and standard output, from any thread. Never fails.
// Control characters in the message are written escaped ("\n", "\x00"), so a line stays one line.
void log_line(std::string_view message);

// The escaping log_line applies.
std::string escape_control_characters(std::string_view text);

}  // namespace orvale
