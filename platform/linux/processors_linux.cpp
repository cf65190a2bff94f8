/*
 * Counts the processors the calling thread's affinity mask allows, with a floor of 1.
 */
#include <sched.h>

#include <thread>

#include "platform/processors.h"

namespace orvale::platform {

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  // Reached when the affinity query fails; hardware_concurrency may itself report 0 for unknown.
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace orvale::platform
