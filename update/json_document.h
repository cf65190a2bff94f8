#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvale {

// Documents from the update server nest a few levels; anything deeper is refused before the
// parser sees it, since copying or comparing a deep value recurses once per level.
inline constexpr int json_nesting_limit = 64;

// Strict JSON (no comments, nothing but white space after the value). False with the reader's own
// description of the problem in `problem`.
bool parse_json_document(std::string_view text, nlohmann::json& document, std::string& problem);
// The same, with the parser's callback deciding what the document keeps: a long document can be read
// piece by piece without all of it in memory at once. What the callback throws passes through.
bool parse_json_document(std::string_view text, nlohmann::json& document, std::string& problem,
                         const nlohmann::json::parser_callback_t& keep);

}  // namespace orvale
