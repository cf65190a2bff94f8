/*
 * Runs the command named by the first argument with the remaining words and exits with its result,
 * taking it from a table that static Registration objects fill before main starts.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include "devtool/command.h"

namespace orvale::devtool {

std::map<std::string, Command>& commands() {
  // Built on first call, so a Registration in another source file finds it whatever order the
  // files initialise in.
  static std::map<std::string, Command> table;
  return table;
}

int usage_error(const char* usage) {
  std::fprintf(stderr, "usage: orvale-devtool %s\n", usage);
  return 2;
}

bool read_whole_file(const std::string& name, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", name.c_str());
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

}  // namespace orvale::devtool

int main(int argc, char** argv) {
  using namespace orvale::devtool;
  if (argc < 2 || !commands().count(argv[1])) {
    std::fprintf(stderr, "usage: orvale-devtool COMMAND ...\ncommands:");
    for (const auto& [name, command] : commands()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  Args args(argv + 2, argv + argc);
  return commands()[argv[1]](args);
}
