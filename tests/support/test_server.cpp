/*
 * Runs test_server.py as a child process and turns the ports it reports into URLs. Two pipes join
 * them: the script prints one line of JSON on its standard output once started, and it runs until
 * its standard input closes. start() therefore has to succeed before the URLs mean anything, and
 * stop() ends the script by closing the pipe and then waits for it.
 */
#include "support/test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

extern char** environ;

namespace orvale::test {

namespace {

std::string url(const char* scheme_host, int port, std::string_view path) {
  return std::string(scheme_host) + ":" + std::to_string(port) + std::string(path);
}

// The script's first line of output, or empty when it ended without one.
std::string read_line(int fd) {
  // Read byte by byte, so nothing past the newline is consumed.
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

}  // namespace

std::filesystem::path TestServer::script() {
  // Found beside this source file, so the source tree must still be where it was compiled.
  return std::filesystem::path(__FILE__).parent_path() / "test_server.py";
}

bool TestServer::start(const std::filesystem::path& root_dir) {
  // Starting again first ends the server that is already running.
  stop();
  // A proxy from the machine's environment must not stand between a test and this server.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  int to_child[2], from_child[2];
  // Close-on-exec keeps the script from inheriting the write end of its own input. If it did,
  // closing lifeline_ would not end that input, and stop() would wait forever. The dup2 actions
  // below give the child copies without the flag.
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
  std::string script_path = script().string(), root = root_dir.string(), work = work_.path().string();
  std::string flag = "--until-stdin-closes";
  char* argv[] = {const_cast<char*>("python3"), script_path.data(), const_cast<char*>("--root"), root.data(),
                  const_cast<char*>("--work"), work.data(), flag.data(), nullptr};
  int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // posix_spawnp returns the error number itself, so the message prints that and not errno.
  if (spawned != 0) {
    pid_ = -1;
    ::close(to_child[1]);
    ::close(from_child[0]);
    std::fprintf(stderr, "test server: cannot start python3 (%d)\n", spawned);
    return false;
  }
  lifeline_ = to_child[1];
  // Blocks until the script prints its line or its output closes. The write end kept here had to
  // be closed first, or a script that died would leave this read waiting.
  std::string line = read_line(from_child[0]);
  ::close(from_child[0]);
  // With exceptions off, text that is not JSON gives a discarded value, which is not an object and
  // takes the failure path below.
  nlohmann::json info = nlohmann::json::parse(line, nullptr, false);
  if (!info.is_object()) {
    std::fprintf(stderr, "test server did not come up: %s\n", line.c_str());
    stop();
    return false;
  }
  http_port_ = info.value("http_port", 0);
  https_port_ = info.value("https_port", 0);
  other_ca_port_ = info.value("other_ca_port", 0);
  odd_port_ = info.value("stall_port", 0);
  refused_port_ = info.value("refused_port", 0);
  ca_file_ = info.value("ca_file", std::string());
  other_ca_file_ = info.value("other_ca_file", std::string());
  return true;
}

void TestServer::stop() {
  // Must come before waitpid, since the script waits for this to end. Both members are reset
  // afterwards, so a second call does nothing.
  if (lifeline_ >= 0) ::close(lifeline_);
  lifeline_ = -1;
  if (pid_ > 0) {
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

TestServer::~TestServer() { stop(); }

std::string TestServer::http_url(std::string_view path) const { return url("http://127.0.0.1", http_port_, path); }
std::string TestServer::https_url(std::string_view path) const { return url("https://localhost", https_port_, path); }
std::string TestServer::other_ca_url(std::string_view path) const {
  return url("https://localhost", other_ca_port_, path);
}
std::string TestServer::odd_url(std::string_view path) const { return url("http://127.0.0.1", odd_port_, path); }
std::string TestServer::refused_url(std::string_view path) const {
  return url("http://127.0.0.1", refused_port_, path);
}

}  // namespace orvale::test
