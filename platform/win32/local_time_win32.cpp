/*
 * Breaks a moment into local calendar fields, in the caller's own struct.
 */
#include "platform/local_time.h"

namespace orvale::platform {

std::tm local_time(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}

}  // namespace orvale::platform
