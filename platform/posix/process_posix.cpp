/*
 * Starts programs in sessions of their own and reports how they ended. Both public spawn functions
 * go through one helper, which returns 0 or an errno value; the waitable one also stores the pid
 * in the caller's StartedProcess. That handle can be polled repeatedly while the child runs or
 * after it ends, but the blocking wait reaps the child and sets the handle to -1, so a poll after
 * the wait answers -1 instead of the exit code.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unix_specific.h"

extern char** environ;

namespace orvale::platform {

namespace {

unsigned long spawn(const std::filesystem::path& executable, const std::vector<NativeString>& arguments,
                    const std::filesystem::path& working_folder, pid_t& pid) {
  // Refuse early what posix_spawn would only report from the child.
  if (access(executable.c_str(), X_OK) != 0) return static_cast<unsigned long>(errno);

  std::vector<std::string> storage;
  storage.push_back(executable.string());
  for (const NativeString& argument : arguments) storage.push_back(argument);
  // The pointers lead into storage, so it must be filled first: a later push_back could move the
  // strings and leave argv dangling.
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  start_in_folder_with_standard_streams(actions, working_folder);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: the new process must outlive this one and its terminal. It also starts with
  // every signal at its default and none blocked, whatever this process ignores (SIGPIPE).
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // posix_spawn returns the error number itself and need not set errno, so its result is passed on
  // directly.
  int error = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return static_cast<unsigned long>(error);
}

}  // namespace

unsigned long spawn_detached(const std::filesystem::path& executable, const std::vector<NativeString>& arguments,
                             const std::filesystem::path& working_folder) {
  pid_t pid = 0;
  return spawn(executable, arguments, working_folder, pid);
}

unsigned long spawn_waitable(const std::filesystem::path& executable, const std::vector<NativeString>& arguments,
                             const std::filesystem::path& working_folder, StartedProcess& started) {
  pid_t pid = 0;
  const unsigned long error = spawn(executable, arguments, working_folder, pid);
  if (error == 0) started.handle = pid;
  return error;
}

namespace {

// A death by signal follows the shell's convention: SIGKILL, 9, gives 137, while a plain exit(3)
// gives 3.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int wait_for_exit(StartedProcess& started) {
  if (started.handle <= 0) return -1;
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(static_cast<pid_t>(started.handle), &status, 0)) < 0 && errno == EINTR) {
  }
  // Cleared even when the wait failed: a reaped pid may be reused, so a second call must not wait
  // on it.
  started.handle = -1;
  if (ended < 0) return -1;
  return exit_code_of(status);
}

std::optional<int> exit_code_if_ended(StartedProcess& started) {
  if (started.handle <= 0) return -1;
  // Zeroed because waitid also succeeds while the child still runs; si_pid then stays 0, which the
  // check below reads as not ended.
  siginfo_t info{};
  // WNOWAIT leaves the ended program to wait_for_exit, which gives the same code.
  int result;
  while ((result = waitid(P_PID, static_cast<id_t>(started.handle), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 &&
         errno == EINTR) {
  }
  if (result < 0) return -1;
  if (info.si_pid == 0) return std::nullopt;
  if (info.si_code == CLD_EXITED) return info.si_status;
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return 128 + info.si_status;
  return -1;
}

std::string error_text(unsigned long code) { return std::strerror(static_cast<int>(code)); }

}  // namespace orvale::platform
