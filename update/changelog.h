#pragma once
#include <string_view>
#include <vector>

#include "update/types.h"

namespace orvale {

// The entries of a changelog body in document order, each with a title. A body that is not a JSON
// object, or a malformed entry, sets `unreadable`; the entries read before a malformed one stay.
std::vector<ChangelogEntry> read_changelog(std::string_view body, bool& unreadable);

}  // namespace orvale
