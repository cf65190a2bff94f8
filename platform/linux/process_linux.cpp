#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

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
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  // Only the standard streams go along: not the log file, sockets or anything else open here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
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

int wait_for_exit(StartedProcess& started) {
  if (started.handle <= 0) return -1;
  int status = 0;
  pid_t ended;
  while ((ended = waitpid(static_cast<pid_t>(started.handle), &status, 0)) < 0 && errno == EINTR) {
  }
  started.handle = -1;
  if (ended < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

namespace {

// A process that has ended but not yet been reaped keeps its entry (and its name) until its parent
// waits for it; it runs nothing any more.
bool has_ended(const std::filesystem::path& process) {
  std::ifstream stat(process / "stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return false;
  // The state follows the name, which is in parentheses and may itself hold ") ".
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

std::optional<std::vector<std::string>> running_process_names() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec), end;
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (has_ended(it->path())) continue;
    char target[PATH_MAX];
    ssize_t n = readlink((it->path() / "exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
      std::string path(target, static_cast<size_t>(n));
      // A replaced or deleted image reads "name (deleted)"; the running program is still that name.
      const std::string deleted = " (deleted)";
      if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
      names.push_back(std::filesystem::path(path).filename().string());
      continue;
    }
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (comm && std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

std::string error_text(unsigned long code) { return std::strerror(static_cast<int>(code)); }

}  // namespace orvale::platform
