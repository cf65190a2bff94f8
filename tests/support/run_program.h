#pragma once
#include <string>

namespace orvale::test {

struct ProgramResult {
  int exit_code = -1;  // -1 when it did not end normally
  std::string output;  // standard output, read to the end
};

// Runs a shell command line and collects its standard output and exit code.
ProgramResult run_program(const std::string& command_line);

// Single quotes for the shell.
std::string quoted(const std::string& text);

}  // namespace orvale::test
