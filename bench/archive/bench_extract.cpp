// Extraction as a whole process: `orvale-devtool unzip` against `bsdtar -xf` and `unzip -q` on the
// same Info-ZIP archives, same run: a mixed corpus from /usr/share and /usr/lib, and 50,000 small
// files. Each round runs the three in a rotated order into fresh folders (the clean-up between
// runs is not timed, and the disk is synced first, alike for all), and every round's trees are
// compared file by file. Prints medians of wall time and peak memory, and the speed ratios.
// Usage: bench_extract [mixed corpus MiB (default 887, about 930 MB)] [rounds (default 3)]
//                      [work folder (default: system temp)]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "archive/crc32.h"
#include "corpus.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds;
  double peak_mb;
};

// Runs the command with its output thrown away under /usr/bin/time, whose own small process is the
// parent the command's peak memory is measured from (a child of this one would start with this
// process's peak); false when it did not exit with 0.
bool run_process(const std::vector<std::string>& command, const fs::path& work, Run& run) {
  const fs::path measured = work / "peak.txt";
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", measured.string()};
  argv.insert(argv.end(), command.begin(), command.end());
  const bool ok = orvale::bench::run_quietly(argv, run.seconds);
  double kilobytes = 0;
  std::ifstream(measured) >> kilobytes;
  run.peak_mb = kilobytes / 1024;
  return ok;
}

// Every regular file below `root`: relative path -> size and CRC-32.
using Tree = std::map<std::string, std::pair<uint64_t, uint32_t>>;

Tree tree_of(const fs::path& root) {
  Tree tree;
  std::vector<uint8_t> buffer(1 << 20);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_symlink() || !e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    uint32_t crc = 0;
    uint64_t size = 0;
    while (in) {
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
      const size_t got = static_cast<size_t>(in.gcount());
      crc = orvale::crc32_update(crc, buffer.data(), got);
      size += got;
    }
    tree[fs::relative(e.path(), root).string()] = {size, crc};
  }
  return tree;
}

// 50,000 files of 100 bytes to 6 KB in 250 folders: text of a small vocabulary, every tenth one noise.
void make_small_files(const fs::path& root) {
  std::mt19937 rng(11);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    for (int n = 2 + static_cast<int>(rng() % 8); n > 0; --n) w.push_back(static_cast<char>('a' + rng() % 26));
    words.push_back(w);
  }
  for (int i = 0; i < 50000; ++i) {
    const fs::path folder = root / ("group" + std::to_string(i / 200)) / ("set" + std::to_string(i % 7));
    if (i % 200 < 7) fs::create_directories(folder);
    const size_t size = 100 + rng() % 5900;
    std::string content;
    if (i % 10 == 9) {
      while (content.size() < size) content.push_back(static_cast<char>(rng()));
    } else {
      while (content.size() < size) content += words[rng() % words.size()] + (rng() % 12 == 0 ? "\n" : " ");
      content.resize(size);
    }
    std::ofstream(folder / ("file" + std::to_string(i) + ".txt"), std::ios::binary) << content;
  }
}

struct Extractor {
  const char* name;
  std::vector<std::string> (*command)(const fs::path& archive, const fs::path& destination);
};

const Extractor extractors[] = {
    {"orvale-devtool unzip",
     [](const fs::path& a, const fs::path& d) { return std::vector<std::string>{ORVALE_DEVTOOL, "unzip", a.string(), d.string()}; }},
    {"bsdtar -xf",
     [](const fs::path& a, const fs::path& d) {
       fs::create_directories(d);
       return std::vector<std::string>{"bsdtar", "-xf", a.string(), "-C", d.string()};
     }},
    {"unzip -q", [](const fs::path& a, const fs::path& d) { return std::vector<std::string>{"unzip", "-q", "-o", a.string(), "-d", d.string()}; }},
};
constexpr size_t extractor_count = std::size(extractors);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs every extractor `rounds` times in rotated order; false when any failed or differed.
bool compare(const char* title, const fs::path& archive, const fs::path& work, int rounds) {
  std::printf("\n%s: %.1f MB archive, %d rounds\n", title, static_cast<double>(fs::file_size(archive)) / 1e6, rounds);
  std::fflush(stdout);
  std::vector<double> seconds[extractor_count], peaks[extractor_count];
  Tree reference;
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < extractor_count; ++k) {
      const size_t e = (k + static_cast<size_t>(round)) % extractor_count;
      const fs::path destination = work / ("out-" + std::to_string(e));
      fs::remove_all(destination);
      ::sync();
      Run run{};
      if (!run_process(extractors[e].command(archive, destination), work, run)) {
        std::fprintf(stderr, "%s failed\n", extractors[e].name);
        ok = false;
      }
      seconds[e].push_back(run.seconds);
      peaks[e].push_back(run.peak_mb);
      const Tree tree = tree_of(destination);
      if (reference.empty()) reference = tree;
      if (tree != reference) {
        std::fprintf(stderr, "%s: tree differs in round %d\n", extractors[e].name, round + 1);
        ok = false;
      }
      fs::remove_all(destination);
    }
  }
  std::printf("%-22s %10s %14s\n", "extractor", "wall s", "peak RSS MB");
  for (size_t e = 0; e < extractor_count; ++e) {
    std::printf("%-22s %10.2f %14.1f\n", extractors[e].name, median(seconds[e]), median(peaks[e]));
  }
  const double ours = median(seconds[0]);
  std::printf("speed against bsdtar -xf: %.2fx, against unzip -q: %.2fx (above 1 is faster); %zu files, trees %s\n",
              median(seconds[1]) / ours, median(seconds[2]) / ours, reference.size(), ok ? "identical" : "DIFFER");
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 887;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path work = (argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path()) / ("orvale-bench-extract-" + std::to_string(::getpid()));
  fs::create_directories(work);

  uint64_t listed = 0;
  std::vector<fs::path> files = orvale::bench::list_corpus_files({"/usr/share", "/usr/lib"}, mib << 20, listed);
  // Names the reader refuses on purpose (colons, as in Perl's manual pages, and names over 260
  // bytes) would stop it; they are left out of the corpus.
  std::erase_if(files, [](const fs::path& f) {
    const std::string name = f.relative_path().string();
    return name.find(':') != std::string::npos || name.size() > 260;
  });
  uint64_t total = 0;
  {
    std::ofstream list(work / "files.txt");
    for (const fs::path& f : files) {
      list << f.string() << '\n';
      total += fs::file_size(f);
    }
  }
  const fs::path mixed = work / "mixed.zip";
  std::printf("mixed corpus: %zu files, %.1f MB from /usr/share and /usr/lib; zipping with Info-ZIP zip (level 6)\n", files.size(),
              static_cast<double>(total) / 1e6);
  std::fflush(stdout);
  const std::string zip_mixed = "zip -q -X -@ '" + mixed.string() + "' < '" + (work / "files.txt").string() + "' 2>/dev/null";
  if (std::system(zip_mixed.c_str()) != 0 && !fs::exists(mixed)) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }

  const fs::path small = work / "small.zip";
  make_small_files(work / "small");
  const std::string zip_small = "cd '" + (work / "small").string() + "' && zip -q -r -X '" + small.string() + "' . 2>/dev/null";
  if (std::system(zip_small.c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }
  fs::remove_all(work / "small");

  bool ok = compare("mixed corpus", mixed, work, rounds);
  ok = compare("50,000 small files", small, work, rounds) && ok;
  fs::remove_all(work);
  return ok ? 0 : 1;
}
