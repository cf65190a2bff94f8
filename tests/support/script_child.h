#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace orvale::test {

// A Python 3 script a test runs beside it: it says it is ready with one line on standard output
// and ends when its standard input closes, so it cannot outlive a test that dies.
class ScriptChild {
 public:
  ScriptChild() = default;
  ~ScriptChild();
  ScriptChild(const ScriptChild&) = delete;
  ScriptChild& operator=(const ScriptChild&) = delete;

  // Starts `python3 ARGUMENTS...` and gives its first line; empty (with the reason on stderr) when
  // it could not be started or ended without one.
  std::string start(const std::vector<std::string>& arguments);
  // Closes its standard input and waits for its end.
  void stop();

 private:
  pid_t pid_ = -1;
  int lifeline_ = -1;
};

}  // namespace orvale::test
