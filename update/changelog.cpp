#include "update/changelog.h"

#include "update/json_document.h"

namespace orvale {

namespace {

using nlohmann::json;

// Absent gives empty text; false when the value is there but not a string.
bool optional_string(const json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Walking a JSON value generically is what makes the tolerated shapes: an array gives its items, an
// object its member values by key, null nothing, and any other value itself.
std::vector<std::string> string_items(const json& notes) {
  std::vector<std::string> items;
  for (const json& item : notes) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace

std::vector<ChangelogEntry> read_changelog(std::string_view body, bool& unreadable) {
  unreadable = false;
  std::vector<ChangelogEntry> entries;
  json top;
  std::string problem;
  if (!parse_json_document(body, top, problem) || !top.is_object()) {
    unreadable = true;
    return entries;
  }
  auto list = top.find("entries");
  if (list == top.end()) return entries;
  for (const json& value : *list) {
    ChangelogEntry entry;
    if (!value.is_object() || !optional_string(value, "title", entry.title) ||
        !optional_string(value, "date", entry.date)) {
      unreadable = true;
      break;
    }
    if (auto notes = value.find("notes"); notes != value.end()) entry.notes = string_items(*notes);
    if (!entry.title.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace orvale
