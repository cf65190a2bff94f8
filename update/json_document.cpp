#include "update/json_document.h"

namespace orvale {

namespace {

// The deepest bracket nesting outside string literals. For every prefix the parser accepts this
// tracks strings exactly, so the parser never goes deeper than the number returned.
int deepest_nesting(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

bool parse_json_document(std::string_view text, nlohmann::json& document, std::string& problem) {
  return parse_json_document(text, document, problem, nullptr);
}

bool parse_json_document(std::string_view text, nlohmann::json& document, std::string& problem,
                         const nlohmann::json::parser_callback_t& keep) {
  // The parser takes a NUL for the end of the input, so whatever follows one would go unread.
  // JSON has no place for the byte anywhere (in a string it must be escaped).
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    problem = "a NUL byte at offset " + std::to_string(nul);
    return false;
  }
  if (deepest_nesting(text) > json_nesting_limit) {
    problem = "nesting deeper than " + std::to_string(json_nesting_limit) + " levels";
    return false;
  }
  try {
    document = nlohmann::json::parse(text.begin(), text.end(), keep, true, false);
    return true;
  } catch (const nlohmann::json::exception& e) {
    problem = e.what();
    return false;
  }
}

}  // namespace orvale
