#pragma once
#include <sys/types.h>

#include <filesystem>

namespace orvale::test {

// A real process whose executable file is `folder`/`name` (a copy of sleep), until destroyed.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& folder, const std::string& name);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  const std::filesystem::path& exe() const { return exe_; }

 private:
  std::filesystem::path exe_;
  pid_t pid_ = -1;
};

}  // namespace orvale::test
