/*
 * Runs a command line through the shell and collects its output and exit code.
 */
#include "shell_run.h"

#include <sys/wait.h>

#include <cstdio>

namespace orvale::test {

ShellRun run_shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A run ended by a signal has no exit code and gives -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace orvale::test
