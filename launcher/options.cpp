/*
 * Turns command-line arguments into a LauncherOptions value and builds the help and version texts.
 * parse_command_line walks the arguments once and compares each with ASCII literals in the
 * platform's own character type, through two small helpers. What follows an equals sign is cut off
 * by prefix length and converted as the option needs: the screenshot path stays native, the tab
 * goes through parse_decimal_like_wtoi, the address and channel become UTF-8. An argument that is
 * not recognised does not stop the parse.
 */
#include "launcher/options.h"

#include <algorithm>
#include <climits>

#include "core/text.h"
#include "platform/names.h"
#include "update/manifest_signature.h"

namespace orvale {

namespace {

// The length is passed by hand and must match the literal, because parse_command_line cuts the
// value off at the same number: "--tab=" is 6, "--channel=" is 10.
bool starts_with(const NativeString& text, const char* prefix, size_t length) {
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != static_cast<NativeString::value_type>(prefix[i])) return false;
  return true;
}

bool equals(const NativeString& text, const char* word) {
  size_t length = std::char_traits<char>::length(word);
  // The size test makes the match exact, so "--updated" is not taken for "--update".
  return text.size() == length && starts_with(text, word, length);
}

}  // namespace

int32_t parse_decimal_like_wtoi(const NativeString& text) {
  const LeadingInteger number = scan_leading_integer(std::basic_string_view<NativeString::value_type>(text));
  const int64_t value = number.value();
  // The value is clamped before it is narrowed: "3000000000" gives 2147483647, where a plain cast
  // would turn it negative.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

LauncherOptions parse_command_line(const std::vector<NativeString>& arguments) {
  LauncherOptions options;
  for (const NativeString& argument : arguments) {
    if (equals(argument, "--smoke-test")) {
      options.smoke_test = true;
    } else if (equals(argument, "--check")) {
      options.check_requested = true;
    } else if (equals(argument, "--update")) {
      options.update_requested = true;
    } else if (equals(argument, "--updated")) {
      options.started_after_update = true;
    } else if (starts_with(argument, "--update-url=", 13)) {
      // A name that is not exact UTF-8 stays empty, which the fetch refuses as a bad address.
      path_to_utf8_exact(std::filesystem::path(argument.substr(13)), options.update_url);
    } else if (starts_with(argument, "--screenshot=", 13)) {
      options.screenshot_path = argument.substr(13);
    } else if (starts_with(argument, "--tab=", 6)) {
      // A bare "--tab=" is no error: substr at the very end of the text gives an empty string.
      options.start_tab = parse_decimal_like_wtoi(argument.substr(6));
    } else if (starts_with(argument, "--channel=", 10)) {
      // The name is stored unchecked, so code that passes it on has to test it, as
      // build_relaunch_arguments does with is_channel_name.
      options.channel = path_to_utf8(std::filesystem::path(argument.substr(10)));
    } else if (equals(argument, "--help") || equals(argument, "-h")) {
      options.help_requested = true;
    } else if (equals(argument, "--version")) {
      options.version_requested = true;
    } else if (equals(argument, "--verify")) {
      options.verify_requested = true;
    } else if (equals(argument, "--repair")) {
      options.repair_requested = true;
    } else {
      std::string text = path_to_utf8(std::filesystem::path(argument));
      std::vector<std::string>& ignored = options.ignored_arguments;
      // Each unknown argument is kept once, in order of first appearance, so repeating it does not
      // repeat its log line.
      if (std::find(ignored.begin(), ignored.end(), text) == ignored.end()) ignored.push_back(std::move(text));
    }
  }
  return options;
}

std::string usage_text() {
  std::string text = "Usage: " + std::string(launcher_exe_name) + " [OPTION]...\n";
  // The exit codes listed at the end are a hand-written copy of launcher/exit_codes.h, and the
  // options mirror the branches of parse_command_line; a change there has to be made here as well.
  text +=
      "Checks the game folder, keeps the game and the launcher up to date, and starts the game.\n"
      "Without options it opens the launcher's window.\n"
      "\n"
      "  --smoke-test        print a one-line self-test and exit\n"
      "  --check             check the update server once, without a window\n"
      "  --update            check, then install a newer launcher and game, without a window\n"
      "  --updated           set by a self-update: this copy was just installed\n"
      "  --verify            check the installed game files, without a window\n"
      "  --repair            the same, then install again what is missing or damaged\n"
      "  --update-url=URL    read the update manifest from URL\n"
      "  --screenshot=FILE   write a BMP picture of the window to FILE and exit, never showing it\n"
      "  --tab=N             with --screenshot=: 0 Play, 1 What's new, 2 Settings\n"
      "  --channel=NAME      follow the update channel NAME (such as beta, or stable) from now on\n"
      "  -h, --help          print this text and exit\n"
      "  --version           print the launcher's version and exit\n"
      "\n"
      "Exit codes: 0 normal end; 1 no renderer could be made; 2 the check failed; 3 the launcher\n"
      "update failed; 4 the new launcher could not be started; 5 the game update failed; 6 some game\n"
      "files are missing or damaged; 7 the game files could not be verified.\n";
  return text;
}

std::string version_text() {
  std::string text = "Orvale Recomp launcher " + std::string(launcher_version) + "\n";
  const std::vector<std::string> ids = trusted_update_key_ids();
  for (const std::string& id : ids) text += "update key " + id + "\n";
  if (ids.empty()) text += "updates not signed\n";
  return text;
}

}  // namespace orvale
