#include "platform/process.h"

#include <unistd.h>

#include <climits>
#include <fstream>

namespace orvale::platform {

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

std::optional<std::vector<RunningProcess>> running_processes() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec), end;
  if (ec) return std::nullopt;
  std::vector<RunningProcess> processes;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (has_ended(it->path())) continue;
    // Another user's process keeps its executable to itself; its name (cut to 15 bytes) is public.
    char target[PATH_MAX];
    ssize_t n = readlink((it->path() / "exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
      std::string path(target, static_cast<size_t>(n));
      // A replaced or deleted image reads "path (deleted)"; the running program is still that path's.
      const std::string deleted = " (deleted)";
      if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
      const std::filesystem::path executable(path);
      processes.push_back({executable.filename().string(), executable});
      continue;
    }
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (comm && std::getline(comm, name)) processes.push_back({name, {}});
  }
  return processes;
}

// The kernel names a process's executable by its path with every link resolved.
bool is_same_executable(const std::filesystem::path& running, const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return running == (ec ? std::filesystem::absolute(path, ec).lexically_normal() : resolved);
}

}  // namespace orvale::platform
