#pragma once
#include <string>

namespace orvale::test {

struct ShellRun {
  int exit_code = -1;
  std::string output;  // standard output and error, read to the end (also of any process it started)
};

ShellRun run_shell(const std::string& command);

// A path in single quotes for a shell command line (test paths hold no quotes).
std::string shell_quoted(const std::string& path);

}  // namespace orvale::test
