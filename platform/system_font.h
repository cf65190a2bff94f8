#pragma once
#include <cstdint>
#include <vector>

namespace orvale::platform {

// The whole file of the first installed face of the launcher's preferred list; empty when none is.
std::vector<uint8_t> system_body_font();

}  // namespace orvale::platform
