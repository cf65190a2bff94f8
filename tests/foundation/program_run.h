#pragma once
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace orvale::test {

struct ProgramResult {
  int exit_code = -1;
  std::string output;  // standard output only
};

// Runs a shell command line and collects its standard output and exit code.
inline ProgramResult run_program(const std::string& command_line) {
  ProgramResult result;
  FILE* pipe = popen(command_line.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes for the shell.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace orvale::test
