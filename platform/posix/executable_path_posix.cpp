#include "platform/executable_path.h"

namespace orvale::platform {

std::optional<std::vector<NativeString>> command_line_arguments(int argc, char** argv) {
  // The kernel hands the arguments over already split.
  std::vector<NativeString> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace orvale::platform
