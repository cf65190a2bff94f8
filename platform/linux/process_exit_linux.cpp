#include <cstdio>
#include <cstdlib>

#include "platform/process_exit.h"

namespace orvale::platform {

void end_process(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace orvale::platform
