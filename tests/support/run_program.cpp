/*
 * Runs programs through the shell for the tests. The callers build one command line out of quoted
 * pieces, and run_program hands it to popen and gathers the output and exit code.
 */
#include "support/run_program.h"

#include <sys/wait.h>

#include <cstdio>

#include "support/temp_dir.h"

namespace orvale::test {

ProgramResult run_program(const std::string& command_line) {
  ProgramResult result;
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  // Reads to the end before pclose, so a program with much to say is not cut off by a closed pipe.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // reopens them: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }

std::filesystem::path launcher_path() { return ORVALE_LAUNCHER_PATH; }
std::filesystem::path devtool_path() { return ORVALE_DEVTOOL_PATH; }

ProgramResult devtool(const std::vector<std::string>& arguments) {
  std::string command = quoted(devtool_path());
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  return run_program(command + " 2>/dev/null");
}

std::string make_release_command() {
  return "ORVALE_DEVTOOL=" + quoted(devtool_path()) + " python3 " + quoted(source_dir() / "tools" / "make-release");
}

}  // namespace orvale::test
