// The install step alone on a many-file game: our install_files (journal, hard-link backups,
// flushes, backups deleted on several threads) against the method the file-replacement rules
// describe (every level's folder created for every file, each live file moved aside, the staged one
// moved in, the backups deleted one by one) and against `cp -r` of the staged tree over the live
// one (what a user pipeline would do, with no backup and no undo). Each run is its own child
// process on fresh copies of the same trees; the order rotates by round; every result is checked.
// With strace installed it also counts each method's system calls per file.
//
// Usage: bench_swap [files (default 22000)] [rounds (default 3)] [work folder (default: system temp)]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/launcher_paths.h"
#include "log/log.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "update/file_swap.h"
#include "update/update_lock.h"

namespace {

namespace fs = std::filesystem;
namespace platform = orvale::platform;

// The list depends on the count alone, so the parent and each child process rebuild the same names
// from the number passed on the command line. 40 and 7 share no factor, so larger counts spread
// over 280 folders; file 45 lands in data/group5/set3.
std::vector<fs::path> relative_names(size_t files) {
  std::vector<fs::path> names;
  for (size_t i = 0; i < files; ++i)
    names.push_back(fs::path("data") / ("group" + std::to_string(i % 40)) / ("set" + std::to_string(i % 7)) /
                    ("file" + std::to_string(i) + ".bin"));
  return names;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The size depends only on the index, so both generations of a file are equally long and differ in
// their fill letter: 'b' for 1, 'c' for 2. File 1 gets 1024 + 7919 % 7168 = 1775 letters, then the
// digit "1".
std::string content(size_t i, int generation) {
  std::string bytes(1024 + (i * 7919) % 7168, static_cast<char>('a' + generation));
  bytes += std::to_string(i);
  return bytes;
}

void make_tree(const fs::path& root, const std::vector<fs::path>& names, int generation) {
  for (size_t i = 0; i < names.size(); ++i) {
    // The output stream does not create folders, so the parents must exist before the file is
    // opened.
    fs::create_directories((root / names[i]).parent_path());
    write_bytes(root / names[i], content(i, generation));
  }
}

// The file-replacement rules' own method, as the reference.
bool reference_install(const fs::path& target, const fs::path& staging, const std::vector<fs::path>& names) {
  std::vector<fs::path> backups;
  for (const fs::path& relative : names) {
    fs::path folder = target;
    // Walks down from the target one level at a time, so a name such as
    // data/group5/set3/file45.bin costs three folder calls, repeated for every file even when the
    // folders already exist.
    for (const fs::path& part : relative.parent_path()) {
      folder /= part;
      std::error_code ec;
      fs::create_directory(folder, ec);
    }
    const fs::path live = target / relative;
    fs::path backup;
    // Anything but a definite Absent takes the backup path, so a live file whose state is unclear
    // is moved aside, not replaced directly.
    if (platform::query_existence(live) != platform::Existence::Absent) {
      backup = live;
      backup += ".old";
      // A leftover backup from an earlier run would occupy the name that the non-replacing move
      // below needs.
      if (platform::query_existence(backup) == platform::Existence::Present) platform::delete_file(backup);
      if (platform::move_no_replace(live, backup) != 0) return false;
    }
    if (platform::move_replace(staging / relative, live) != 0) return false;
    // An empty path is stored when there was no live file; the deletion loop skips it. Backups are
    // deleted only after every staged file has been moved in.
    backups.push_back(backup);
  }
  for (const fs::path& backup : backups)
    if (!backup.empty()) platform::delete_file(backup);
  return true;
}

// Runs inside the child process; an unknown method name gives false, which main turns into exit
// code 1.
bool run_method(const std::string& method, const fs::path& target, const fs::path& staging, size_t files) {
  const std::vector<fs::path> names = relative_names(files);
  if (method == "ours") {
    orvale::open_log(target.parent_path() / "bench.log");
    // The lock object lives until this block returns, so it spans the whole install_files call.
    orvale::platform::FileLock lock;
    if (orvale::take_update_lock(target, lock) != orvale::platform::FileLock::Result::Acquired) return false;
    std::string message;
    return orvale::install_files(target, staging, names, message);
  }
  if (method == "reference") return reference_install(target, staging, names);
  if (method == "cp") {
    // The trailing "/." makes cp copy the contents of the staging folder into the target, not the
    // folder itself.
    const std::string command = "cp -r '" + staging.string() + "/.' '" + target.string() + "'";
    return std::system(command.c_str()) == 0;
  }
  return false;
}

// Checks contents first, then the number of files. A missing file reads as empty and so never
// matches, while a leftover ".old" file passes the first loop and is caught by the count.
bool installed_correctly(const fs::path& target, size_t files) {
  const std::vector<fs::path> names = relative_names(files);
  for (size_t i = 0; i < names.size(); ++i) {
    std::ifstream in(target / names[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes != content(i, 2)) return false;
  }
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target / "data"))
    if (entry.is_regular_file()) ++count;
  return count == files;  // no backups left
}

// The wall time includes starting the shell and the child and rebuilding the name list, a cost all
// methods share. A negative result means the child failed.
double seconds_of(const std::string& self, const std::string& method, const fs::path& target, const fs::path& staging,
                  size_t files) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "'" + self + "' --run " + method + " '" + target.string() + "' '" + staging.string() +
                              "' " + std::to_string(files);
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long system_calls(const std::string& self, const std::string& method, const fs::path& target, const fs::path& staging,
                  size_t files, const fs::path& work) {
  const fs::path report = work / "strace.txt";
  const std::string command = "strace -f -c -o '" + report.string() + "' '" + self + "' --run " + method + " '" +
                              target.string() + "' '" + staging.string() + "' " + std::to_string(files) +
                              " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::ifstream in(report);
  std::string line, last;
  // Keeps the last line that mentions "total", which is the summary row at the end of the report.
  while (std::getline(in, line))
    if (line.find("total") != std::string::npos) last = line;
  // "100.00    0.123456           1     12345       123 total": the fourth column.
  std::vector<std::string> words;
  size_t at = 0;
  // Splits on runs of spaces. At the last word `end` is npos, so substr takes the rest and `at`
  // moves to the end of the line, which ends the loop.
  while ((at = last.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = last.find(' ', at);
    words.push_back(last.substr(at, end - at));
    at = end == std::string::npos ? last.size() : end;
  }
  // The errors column may be blank, leaving five words instead of six; the call count comes before
  // it, so index 3 holds either way. With no total row there are no words and the result is -1.
  return words.size() >= 5 ? std::atol(words[3].c_str()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode, entered through the command lines built in seconds_of and system_calls; the exit
  // code is all that they learn about success.
  if (argc == 6 && std::string(argv[1]) == "--run")
    return run_method(argv[2], argv[3], argv[4], std::strtoul(argv[5], nullptr, 10)) ? 0 : 1;
  const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 22000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path work = (argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path()) /
                        ("orvale-bench-swap-" + std::to_string(::getpid()));
  // Resolved here because /proc/self names whichever process reads it, so the shell that starts
  // the child could not use the link.
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::vector<fs::path> names = relative_names(files);
  std::printf("making two trees of %zu files...\n", files);
  // These two trees are built once and only copied from, since an install uses up its staged files
  // and changes the live ones.
  make_tree(work / "old", names, 1);
  make_tree(work / "new", names, 2);

  const std::vector<std::string> methods = {"ours", "reference", "cp"};
  std::map<std::string, std::vector<double>> times;
  const fs::path target = work / "launcher", staging = orvale::staging_folder_path(target, "game");
  // Must run before every install, timed or traced. The final sync writes the fresh copies to disk
  // first, so that their flushing is not charged to the method being measured.
  auto prepare = [&] {
    fs::remove_all(target);
    fs::copy(work / "old", target, fs::copy_options::recursive);
    fs::create_directories(staging.parent_path());
    fs::copy(work / "new", staging, fs::copy_options::recursive);
    ::sync();
  };
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < methods.size(); ++k) {
      // Round 0 runs ours, reference, cp; round 1 runs reference, cp, ours. Over three rounds each
      // method takes each position once.
      const std::string& method = methods[(k + static_cast<size_t>(round)) % methods.size()];
      prepare();
      const double seconds = seconds_of(self, method, target, staging, files);
      if (seconds < 0 || !installed_correctly(target, files)) {
        std::printf("%s: wrong result in round %d\n", method.c_str(), round + 1);
        return 1;
      }
      times[method].push_back(seconds);
    }
  }
  // Sorts its own copy, so the recorded times keep their order. With an even count it picks the
  // upper middle value, the third smallest of four; at least one value is needed.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ours = median(times["ours"]);
  std::printf("install of %zu files, median of %d rounds:\n", files, rounds);
  for (const std::string& method : methods)
    std::printf("  %-9s %7.2f s   ours/%s %.2fx the time\n", method.c_str(), median(times[method]), method.c_str(),
                ours / median(times[method]));
  // Tracing slows a process down, so calls are counted in separate runs after the timings are
  // printed. A failed count prints as -1.0.
  if (std::system("command -v strace >/dev/null 2>&1") == 0) {
    for (const std::string& method : {std::string("ours"), std::string("reference")}) {
      prepare();
      const long calls = system_calls(self, method, target, staging, files, work);
      std::printf("  %-9s %7.1f system calls per file\n", method.c_str(), calls < 0 ? -1.0 : double(calls) / double(files));
    }
  }
  fs::remove_all(work);
  return 0;
}
