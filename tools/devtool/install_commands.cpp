#include <cstdio>

#include "devtool/command.h"
#include "platform/sha256.h"

namespace orvale::devtool {

namespace {

// The same digest the update run compares with the manifest, for checking a published archive.
int sha256_command(const Args& args) {
  if (args.size() != 1) return usage_error("sha256 FILE");
  const std::string digest = platform::sha256_file(args[0]);
  if (digest.empty()) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::printf("%s\n", digest.c_str());
  return 0;
}

Registration registration("sha256", sha256_command);

}  // namespace

}  // namespace orvale::devtool
