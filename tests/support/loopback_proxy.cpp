#include "support/loopback_proxy.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

extern char** environ;

namespace orvale::test {

bool LoopbackProxy::start() {
  stop();
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string script = (std::filesystem::path(__FILE__).parent_path() / "connect_proxy.py").string();
  std::string log = (work_ / "proxy.log").string();
  char* argv[] = {const_cast<char*>("python3"), script.data(), const_cast<char*>("--log"), log.data(), nullptr};
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(to_child[1]);
    ::close(from_child[0]);
    std::fprintf(stderr, "proxy: cannot start python3 (%d)\n", spawned);
    return false;
  }
  lifeline_ = to_child[1];
  std::string line;
  char c;
  while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(from_child[0]);
  const nlohmann::json info = nlohmann::json::parse(line, nullptr, false);
  port_ = info.is_object() ? info.value("port", 0) : 0;
  if (port_ == 0) {
    std::fprintf(stderr, "proxy did not come up: %s\n", line.c_str());
    stop();
    return false;
  }
  return true;
}

void LoopbackProxy::stop() {
  if (lifeline_ >= 0) ::close(lifeline_);
  lifeline_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

LoopbackProxy::~LoopbackProxy() { stop(); }

std::string LoopbackProxy::requests() const { return read_file(work_ / "proxy.log"); }

}  // namespace orvale::test
