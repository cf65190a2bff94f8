/*
 * Builds the benchmarks' input and times their child processes. collect_corpus gets its list from
 * list_corpus_files, then reads those files one after another into a single buffer, so a chunk of
 * input is addressed by its offset there. run_quietly takes its start from now_ns and closes the
 * interval with seconds_since, both on the steady clock, which system time changes don't affect.
 */
#include "corpus.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvale::bench {

std::vector<std::filesystem::path> list_corpus_files(const std::vector<std::filesystem::path>& roots, uint64_t target_bytes,
                                                     uint64_t& total_bytes) {
  namespace fs = std::filesystem;
  std::vector<fs::path> chosen;
  total_bytes = 0;
  for (const fs::path& root : roots) {
    std::vector<std::pair<fs::path, uint64_t>> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; it != end;
         it.increment(ec)) {
      if (ec) break;
      if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      const uint64_t size = it->file_size(ec);
      if (ec || size == 0 || size > (64u << 20)) continue;
      found.emplace_back(it->path(), size);
    }
    // Directory iteration has no defined order, so sorting by path makes the selection repeatable
    // on an unchanged tree.
    std::sort(found.begin(), found.end());
    for (const auto& [file, size] : found) {
      // Tested before a file is added, so the last one may overshoot: with a target of 100 and
      // sizes 60 and 70, both are chosen and total_bytes ends at 130.
      if (total_bytes >= target_bytes) return chosen;
      if (::access(file.c_str(), R_OK) != 0) continue;
      chosen.push_back(file);
      total_bytes += size;
    }
  }
  return chosen;
}

Corpus collect_corpus(const std::vector<std::filesystem::path>& roots, uint64_t target_bytes) {
  Corpus corpus;
  uint64_t listed = 0;
  for (const std::filesystem::path& file : list_corpus_files(roots, target_bytes, listed)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    corpus.bytes.insert(corpus.bytes.end(), content.begin(), content.end());
    corpus.files.push_back(file);
  }
  return corpus;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds_since(int64_t start_ns) { return static_cast<double>(now_ns() - start_ns) / 1e9; }

bool run_quietly(const std::vector<std::string>& argv, double& seconds) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn needs a null-terminated list; the pointers before it borrow the strings in argv.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int64_t start = now_ns();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without a child there is nothing to wait for, and `seconds` stays untouched.
  if (spawned != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  seconds = seconds_since(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orvale::bench
