/*
 * Starts a copy of sleep under a chosen name and holds the constructor until /proc shows that copy
 * as the process's executable. The destructor kills and reaps it.
 */
#include "support/running_game.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace orvale::test {

namespace {

// An unreadable link gives an empty path, which does not match and so counts as not yet.
bool has_exec_done(pid_t pid, const std::filesystem::path& exe) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe;
}

}  // namespace

RunningProgram::RunningProgram(const std::filesystem::path& folder, const std::string& name)
    : exe_(folder / name) {
  std::filesystem::copy_file("/bin/sleep", exe_, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(exe_, std::filesystem::perms(0755));
  std::string path = exe_.string(), seconds = "120";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  if (posix_spawn(&pid_, exe_.c_str(), nullptr, nullptr, argv, environ) != 0) {
    // The destructor relies on this: kill with -1 would signal every process it may reach.
    pid_ = -1;
    return;
  }
  // Callers look for it in the process list: wait until the new image is in place.
  for (int i = 0; i < 500 && !has_exec_done(pid_, exe_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

RunningProgram::~RunningProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace orvale::test
