#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvale::devtool {

using Args = std::vector<std::string>;  // the words after the command name
using Command = std::function<int(const Args&)>;

std::map<std::string, Command>& commands();

// A file-scope `static Registration r("name", fn);` adds a form.
struct Registration {
  Registration(const char* name, Command command) { commands()[name] = std::move(command); }
};

int usage_error(const char* usage);

// The whole file; false, with a line on standard error, when it cannot be read.
bool read_whole_file(const std::string& name, std::string& bytes);

}  // namespace orvale::devtool
