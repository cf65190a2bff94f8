#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace orvale::test {

struct ProgramResult {
  int exit_code = -1;  // -1 when it did not end normally
  std::string output;  // standard output, read to the end
};

// Runs a shell command line and collects its standard output and exit code.
ProgramResult run_program(const std::string& command_line);

// Single quotes for the shell.
std::string quoted(const std::string& text);
std::string quoted(const std::filesystem::path& path);

// The programs this build made. A test that runs one names it in add_dependencies.
std::filesystem::path launcher_path();
std::filesystem::path devtool_path();

// orvale-devtool with these arguments, each quoted; what it says on standard error is dropped.
ProgramResult devtool(const std::vector<std::string>& arguments);

// The start of a command line that runs tools/make-release with this build's devtool.
std::string make_release_command();

}  // namespace orvale::test
