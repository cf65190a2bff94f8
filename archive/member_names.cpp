/*
 * Turns a member's name into a relative path and keeps a set of names in which no file is also a
 * folder. `clean_name` splits on both kinds of slash and rebuilds the path with the platform's
 * separator, the form in which `NamesSeen` looks for the folders above a file.
 */
#include "archive/member_names.h"

#include <vector>

#include "core/native_string.h"
#include "platform/names.h"

namespace orvale {

namespace fs = std::filesystem;

namespace {

constexpr size_t max_name_length = 260;

}  // namespace

NameVerdict clean_name(std::string_view name, fs::path& relative) {
  auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  if (name.empty()) return NameVerdict::unsafe;
  // Decided before the other rules, and `relative` is left untouched.
  if (is_separator(name.back())) return NameVerdict::directory;
  // A NUL would end the name on its way to the file system.
  if (name.size() > max_name_length || is_separator(name.front()) || name.find(':') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return NameVerdict::unsafe;
  }
  relative.clear();
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    start = end + 1;
    // Skipped parts shorten the path: "a//./b" becomes a/b, and "." alone ends up empty and is
    // refused below.
    if (component.empty() || component == ".") continue;
    if (component == "..") return NameVerdict::unsafe;
    // A name that is not UTF-8 has no faithful path; it is refused like any other unusable name.
    fs::path converted;
    if (!utf8_to_path(component, converted) || converted.native().size() > longest_file_name)
      return NameVerdict::unsafe;
    relative /= converted;
  }
  return relative.empty() ? NameVerdict::unsafe : NameVerdict::file;
}

bool NamesSeen::add(const fs::path& relative) {
  const Name name = key(relative);
  if (folders_.contains(name)) return false;
  // For a/b/c this collects a and a/b. Both sets change only after every check has passed, so a
  // refused name leaves no trace; adding the same file twice succeeds.
  std::vector<Name> above;
  for (size_t at = name.find(fs::path::preferred_separator); at != Name::npos;
       at = name.find(fs::path::preferred_separator, at + 1)) {
    above.push_back(name.substr(0, at));
    if (files_.contains(above.back())) return false;
  }
  files_.insert(name);
  folders_.insert(above.begin(), above.end());
  return true;
}

bool NamesSeen::holds_file(const fs::path& relative) const { return files_.contains(key(relative)); }

NamesSeen::Name NamesSeen::key(const fs::path& relative) {
  Name name = relative.native();
  // Folds ASCII letters only; other letters must match exactly.
  if constexpr (platform::names_ignore_case) {
    for (auto& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<Name::value_type>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace orvale
