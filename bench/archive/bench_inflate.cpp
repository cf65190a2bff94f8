// Decoding speed of Inflater against zlib's inflate and libdeflate on the same streams, same run:
// in memory, and as whole processes (`orvale-devtool inflate` against the same driver around zlib
// and libdeflate: input read in one go, output buffer not cleared) on one 32 MiB stream per level.
// Usage: bench_inflate [corpus MiB (default 256)] [rounds (default 5)]
#include <fcntl.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "archive/inflater.h"
#include "corpus.h"

namespace {

using orvale::bench::now_ns;
using orvale::bench::seconds_since;

constexpr size_t chunk_size = 4u << 20;  // one stream per chunk, like a large archive member

// The decoding thread's own processor time: on a shared machine, time spent waiting for a core
// would otherwise count against whichever decoder was running then.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Stream {
  size_t offset;
  size_t size;
  std::vector<uint8_t> compressed;
};

std::vector<uint8_t> zlib_deflate(const uint8_t* data, size_t size, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, size));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> libdeflate_deflate(const uint8_t* data, size_t size, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, size));
  out.resize(libdeflate_deflate_compress(c, data, size, out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::vector<Stream> compress_all(const std::vector<uint8_t>& corpus, bool use_libdeflate, int level) {
  std::vector<Stream> streams;
  for (size_t offset = 0; offset < corpus.size(); offset += chunk_size) {
    streams.push_back({offset, std::min(chunk_size, corpus.size() - offset), {}});
  }
  std::vector<std::thread> workers;
  const unsigned thread_count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < thread_count; ++t) {
    workers.emplace_back([&, t] {
      for (size_t i = t; i < streams.size(); i += thread_count) {
        Stream& s = streams[i];
        s.compressed = use_libdeflate ? libdeflate_deflate(corpus.data() + s.offset, s.size, level)
                                      : zlib_deflate(corpus.data() + s.offset, s.size, level);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  return streams;
}

bool ours(const Stream& s, uint8_t* out) {
  return orvale::Inflater::decode(out, static_cast<int32_t>(s.size), s.compressed.data(),
                                  static_cast<int32_t>(s.compressed.size())) == static_cast<int32_t>(s.size);
}

bool zlib(const Stream& s, uint8_t* out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(s.compressed.data());
  z.avail_in = static_cast<uInt>(s.compressed.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(s.size);
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.total_out == s.size;
}

bool libdeflate(const Stream& s, uint8_t* out) {
  static thread_local libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t actual = 0;
  return libdeflate_deflate_decompress(d, s.compressed.data(), s.compressed.size(), out, s.size, &actual) ==
             LIBDEFLATE_SUCCESS &&
         actual == s.size;
}

struct Speeds {
  double ours, zlib, libdeflate;  // MB/s
};

// Each round decodes the whole corpus with each of the three decoders in turn, the order rotated
// from round to round so that none always follows the same one; each decoder's speed is the median
// of its rounds, in processor time of the decoding thread. Every output is checked against the
// corpus (untimed).
Speeds measure(const std::vector<Stream>& streams, const std::vector<uint8_t>& corpus, int rounds) {
  std::vector<uint8_t> out(chunk_size);
  using Decoder = bool (*)(const Stream&, uint8_t*);
  const Decoder decoders[3] = {ours, zlib, libdeflate};
  const char* names[3] = {"ours", "zlib", "libdeflate"};
  std::vector<double> times[3];
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      const int d = (k + round) % 3;
      double total = 0;
      for (const Stream& s : streams) {
        const double start = thread_seconds();
        const bool ok = decoders[d](s, out.data());
        total += thread_seconds() - start;
        if (!ok || std::memcmp(out.data(), corpus.data() + s.offset, s.size) != 0) {
          std::fprintf(stderr, "%s decoded a stream wrongly\n", names[d]);
          std::exit(1);
        }
      }
      times[d].push_back(total);
    }
  }
  double medians[3];
  for (int d = 0; d < 3; ++d) {
    std::sort(times[d].begin(), times[d].end());
    medians[d] = times[d][times[d].size() / 2];
  }
  const double mb = static_cast<double>(corpus.size()) / 1e6;
  return {mb / medians[0], mb / medians[1], mb / medians[2]};
}

// Runs a command with its output thrown away; its wall time, or a negative number on failure.
double run_seconds(const std::vector<std::string>& argv) {
  double seconds = 0;
  return orvale::bench::run_quietly(argv, seconds) ? seconds : -1;
}

constexpr size_t process_stream_size = 32u << 20;
constexpr int process_rounds = 9;

// Medians of `process_rounds` rotated rounds of the three processes; every output is checked, and
// removed before the next run of its writer.
Speeds measure_processes(const std::vector<uint8_t>& corpus, const Stream& stream) {
  namespace fs = std::filesystem;
  const fs::path work = fs::temp_directory_path() / ("orvale-bench-inflate-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path in = work / "in.deflate";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(stream.compressed.data()),
                                            static_cast<std::streamsize>(stream.compressed.size()));
  const std::string capacity = std::to_string(stream.size);
  const std::vector<std::string> commands[3] = {
      {ORVALE_DEVTOOL, "inflate", in.string(), (work / "out0").string(), capacity},
      {ORVALE_INFLATE_DRIVER, "zlib", in.string(), (work / "out1").string(), capacity},
      {ORVALE_INFLATE_DRIVER, "libdeflate", in.string(), (work / "out2").string(), capacity}};
  std::vector<double> times[3];
  for (int round = 0; round < process_rounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      const int d = (k + round) % 3;
      // The last round's output goes first, untimed, so that no side pays for truncating it.
      fs::remove(commands[d][3]);
      const double t = run_seconds(commands[d]);
      std::ifstream out(commands[d][3], std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(out)), {});
      if (t < 0 || bytes.size() != stream.size || std::memcmp(bytes.data(), corpus.data(), stream.size) != 0) {
        std::fprintf(stderr, "%s decoded the stream wrongly\n", commands[d][0].c_str());
        std::exit(1);
      }
      times[d].push_back(t);
    }
  }
  fs::remove_all(work);
  double medians[3];
  for (int d = 0; d < 3; ++d) {
    std::sort(times[d].begin(), times[d].end());
    medians[d] = times[d][times[d].size() / 2];
  }
  const double mb = static_cast<double>(stream.size) / 1e6;
  return {mb / medians[0], mb / medians[1], mb / medians[2]};
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const orvale::bench::Corpus corpus = orvale::bench::collect_corpus({"/usr/share", "/usr/lib"}, mib << 20);
  std::printf(
      "corpus: %zu files, %.1f MB from /usr/share and /usr/lib, %zu-byte streams, median of %d rotated rounds\n",
      corpus.files.size(), static_cast<double>(corpus.bytes.size()) / 1e6, chunk_size, rounds);
  std::printf("%-14s %8s %10s %10s %12s %10s %14s\n", "stream", "ratio", "ours MB/s", "zlib MB/s", "libdefl MB/s",
              "ours/zlib", "ours/libdefl");
  struct Setting {
    const char* name;
    bool use_libdeflate;
    int level;
  };
  const Setting settings[] = {{"zlib -1", false, 1}, {"zlib -6", false, 6}, {"zlib -9", false, 9}, {"libdeflate -12", true, 12}};
  for (const Setting& setting : settings) {
    const std::vector<Stream> streams = compress_all(corpus.bytes, setting.use_libdeflate, setting.level);
    size_t compressed = 0;
    for (const Stream& s : streams) compressed += s.compressed.size();
    const Speeds speeds = measure(streams, corpus.bytes, rounds);
    const double o = speeds.ours, z = speeds.zlib, l = speeds.libdeflate;
    std::printf("%-14s %7.1f%% %10.0f %10.0f %12.0f %10.2f %14.2f\n", setting.name,
                100.0 * static_cast<double>(compressed) / static_cast<double>(corpus.bytes.size()), o, z, l, o / z, o / l);
    std::fflush(stdout);
  }

  std::printf("\nas processes: %zu-byte stream read from a file and written to one, median of %d rotated rounds\n",
              std::min(process_stream_size, corpus.bytes.size()), process_rounds);
  std::printf("%-14s %10s %10s %12s %10s %14s\n", "stream", "ours MB/s", "zlib MB/s", "libdefl MB/s", "ours/zlib",
              "ours/libdefl");
  const std::vector<uint8_t> head(corpus.bytes.begin(),
                                  corpus.bytes.begin() + static_cast<long>(std::min(process_stream_size, corpus.bytes.size())));
  for (const Setting& setting : settings) {
    Stream stream{0, head.size(), setting.use_libdeflate ? libdeflate_deflate(head.data(), head.size(), setting.level)
                                                         : zlib_deflate(head.data(), head.size(), setting.level)};
    const Speeds speeds = measure_processes(head, stream);
    const double o = speeds.ours, z = speeds.zlib, l = speeds.libdeflate;
    std::printf("%-14s %10.0f %10.0f %12.0f %10.2f %14.2f\n", setting.name, o, z, l, o / z, o / l);
    std::fflush(stdout);
  }
  return 0;
}
