// extract_archive against Info-ZIP's `unzip -q` on a ZIP of the same corpus, same run, and the peak
// memory of our extraction (its own child process, so nothing of the benchmark is counted).
// Usage: bench_extract [corpus MiB (default 256)] [work folder (default: system temp)]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "archive/zip_reader.h"
#include "corpus.h"

namespace {

namespace fs = std::filesystem;
using orvale::bench::now_ns;
using orvale::bench::seconds_since;

struct ChildRun {
  bool ok;
  double seconds;
  long peak_rss_kb;
};

template <typename Body>
ChildRun run_in_child(Body body) {
  const int64_t start = now_ns();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, seconds_since(start), usage.ru_maxrss};
}

bool same_trees(const fs::path& a, const fs::path& b, size_t& files) {
  files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(a)) {
    if (!e.is_regular_file()) continue;
    const fs::path other = b / fs::relative(e.path(), a);
    std::ifstream x(e.path(), std::ios::binary), y(other, std::ios::binary);
    if (!y) return false;
    std::string bx((std::istreambuf_iterator<char>(x)), {}), by((std::istreambuf_iterator<char>(y)), {});
    if (bx != by) return false;
    ++files;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const fs::path work = (argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path()) / ("orvale-bench-extract-" + std::to_string(::getpid()));
  fs::create_directories(work);
  uint64_t total = 0;
  const std::vector<fs::path> files = orvale::bench::list_corpus_files({"/usr/share", "/usr/lib"}, mib << 20, total);
  {
    std::ofstream list(work / "files.txt");
    for (const fs::path& f : files) list << f.string() << '\n';
  }
  const fs::path archive = work / "corpus.zip";
  const std::string zip = "zip -q -X -@ '" + archive.string() + "' < '" + (work / "files.txt").string() + "' 2>/dev/null";
  std::printf("corpus: %zu files, %.1f MB from /usr/share and /usr/lib; zipping with Info-ZIP zip (level 6)\n", files.size(),
              static_cast<double>(total) / 1e6);
  std::fflush(stdout);
  if (std::system(zip.c_str()) != 0 && !fs::exists(archive)) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }
  std::printf("archive: %.1f MB\n", static_cast<double>(fs::file_size(archive)) / 1e6);

  const ChildRun ours = run_in_child([&] {
    std::vector<fs::path> written;
    std::string message;
    const bool ok = orvale::extract_archive(archive, work / "ours", written, message);
    if (!ok) std::fprintf(stderr, "extract_archive: %s\n", message.c_str());
    return ok;
  });
  const ChildRun theirs = run_in_child([&] {
    ::execlp("unzip", "unzip", "-q", "-o", archive.c_str(), "-d", (work / "unzip").c_str(), static_cast<char*>(nullptr));
    return false;
  });
  size_t compared = 0;
  const bool same = ours.ok && theirs.ok && same_trees(work / "unzip", work / "ours", compared);
  std::printf("%-16s %10s %14s\n", "extractor", "wall s", "peak RSS MB");
  std::printf("%-16s %10.2f %14.1f\n", "extract_archive", ours.seconds, static_cast<double>(ours.peak_rss_kb) / 1024);
  std::printf("%-16s %10.2f %14s\n", "unzip -q", theirs.seconds, "-");
  std::printf("ours/unzip wall time: %.2f (below 1 is faster); outputs %s (%zu files compared)\n", ours.seconds / theirs.seconds,
              same ? "identical" : "DIFFER", compared);
  fs::remove_all(work);
  return same ? 0 : 1;
}
