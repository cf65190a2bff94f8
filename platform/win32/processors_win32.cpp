/*
 * Counts the processors this process may run on, and gives at least 1.
 */
#include <windows.h>

#include <bit>
#include <thread>

#include "platform/processors.h"

namespace orvale::platform {

unsigned usable_processors() {
  DWORD_PTR process = 0, system = 0;
  // A mask of binary 1011 gives 3; a zero mask tells nothing.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace orvale::platform
