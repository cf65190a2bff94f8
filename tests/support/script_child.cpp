/*
 * Runs a Python script joined by two pipes: its standard input, whose write end is kept as the
 * lifeline, and its standard output, read up to the first newline. start() blocks until that line
 * or the end of output. stop() closes the lifeline before it waits, since the script ends on end
 * of input.
 */
#include "support/script_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace orvale::test {

std::string ScriptChild::start(const std::vector<std::string>& arguments) {
  stop();
  int to_child[2], from_child[2];
  // Close-on-exec keeps stray copies of the pipe ends out of children: a copied write end would
  // hold the script's input open after stop(). The dup2 copies on 0 and 1 do not carry the flag.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return {};
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::vector<std::string> words = {"python3"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(to_child[1]);
    ::close(from_child[0]);
    std::fprintf(stderr, "cannot start python3 (%d)\n", spawned);
    return {};
  }
  lifeline_ = to_child[1];
  std::string line;
  char c;
  while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(from_child[0]);
  return line;
}

void ScriptChild::stop() {
  if (lifeline_ >= 0) ::close(lifeline_);
  lifeline_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

ScriptChild::~ScriptChild() { stop(); }

}  // namespace orvale::test
