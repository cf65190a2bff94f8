#pragma once

namespace orvale::platform {

// The processors this process may run on (its affinity, which a caller such as taskset may have
// narrowed), at least 1: how many threads can work at once without taking turns.
unsigned usable_processors();

}  // namespace orvale::platform
