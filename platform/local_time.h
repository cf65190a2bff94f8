#pragma once
#include <ctime>

namespace orvale::platform {

// The calendar time of `moment` in the system's time zone, safe from any thread (std::localtime
// shares one result between all callers). All zero when the system cannot say.
std::tm local_time(std::time_t moment);

}  // namespace orvale::platform
