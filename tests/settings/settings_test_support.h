#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace orvale::test {

// The toml-test suite's cases in the peer corpora.
inline std::filesystem::path toml_suite_dir() { return corpora_dir() / "toml-test" / "tests"; }

// A document loaded from a file orvale.toml in `dir` holding exactly `content`.
inline SettingsFile settings_with(const TempDir& dir, std::string_view content) {
  write_file(dir / "orvale.toml", content);
  return SettingsFile(dir / "orvale.toml");
}

// The names in `dir` other than orvale.toml: what a save left behind.
inline std::vector<std::string> other_files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename() != "orvale.toml") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// While it lives, writes past `bytes` fail (EFBIG) as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};
#endif

}  // namespace orvale::test
