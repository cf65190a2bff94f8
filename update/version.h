#pragma once
#include <string_view>
#include <vector>

namespace orvale {

std::vector<int> parse_version(std::string_view text);

// The one rule for launcher and game builds: is a newer than b?
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace orvale
