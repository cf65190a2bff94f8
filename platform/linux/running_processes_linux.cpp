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

}  // namespace orvale::platform
