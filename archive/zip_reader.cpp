#include "archive/zip_reader.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_messages.h"
#include "archive/byte_cursor.h"
#include "archive/crc32.h"
#include "archive/inflater.h"
#include "archive/member_names.h"
#include "archive/zip_extract_paths.h"
#include "archive/zip_records.h"
#include "core/native_string.h"
#include "platform/archive_input.h"
#include "platform/archive_output.h"
#include "platform/names.h"
#if ORVALE_MEMORY_ARCHIVE_OUTPUT
#include "platform/memory_archive_output.h"
#endif

namespace orvale {

namespace {

namespace fs = std::filesystem;

using namespace archive_messages;

// Every read is of an exact number of bytes at an absolute offset; fewer bytes count as a failure.
class ArchiveFile {
 public:
  explicit ArchiveFile(const fs::path& path) : input_(path) {}
  bool is_open() const { return input_.is_open(); }
  bool size(uint64_t& out) const { return input_.size(out); }
  bool read_at(uint64_t offset, uint8_t* into, size_t count) const { return input_.read_at(offset, into, count) == count; }
  // As many of `count` bytes as there are; fewer at the end of the file or on a failure.
  size_t read_up_to(uint64_t offset, uint8_t* into, size_t count) const { return input_.read_at(offset, into, count); }

 private:
  platform::ArchiveInput input_;
};

// ---------------------------------------------------------------------------------------------
// Finding the end record and reading the central directory.

struct Directory {
  uint64_t file_size = 0;
  uint16_t total_entries = 0;
  std::vector<uint8_t> bytes;
};

// The signature nearest the end wins; the comment length is not consulted.
const char* read_directory(const ArchiveFile& file, Directory& directory) {
  if (!file.size(directory.file_size)) return cannot_read;
  const uint64_t file_size = directory.file_size;
  if (file_size < zip::end_record_size) return not_archive;

  const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(file_size, zip::max_comment_size + zip::end_record_size));
  std::vector<uint8_t> tail(tail_size);
  if (!file.read_at(file_size - tail_size, tail.data(), tail_size)) return cannot_read;
  size_t found = tail_size;
  for (size_t at = tail_size - zip::end_record_size + 1; at-- > 0;) {
    ByteCursor probe(tail.data() + at, 4);
    if (probe.u32() == zip::end_record_signature) {
      found = at;
      break;
    }
  }
  if (found == tail_size) return not_archive;
  ByteCursor end_cursor(tail.data() + found, zip::end_record_size);
  const zip::EndRecord end = zip::read_end_record(end_cursor);

  if (end.total_entries == zip::zip64_entry_count || end.directory_offset == zip::zip64_offset ||
      static_cast<uint64_t>(end.directory_offset) + end.directory_size > file_size) {
    return unsupported;
  }
  directory.total_entries = end.total_entries;
  directory.bytes.resize(end.directory_size);
  if (!file.read_at(end.directory_offset, directory.bytes.data(), directory.bytes.size())) return cannot_read;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading one member: its directory entry, the name rules, the format checks and its local header.

bool is_executable(const zip::CentralHeader& h) {
  if ((h.version_made_by >> 8) != zip::made_by_unix) return false;
  const uint32_t mode = h.external_attributes >> 16;
  return (mode & 0111) != 0;
}

struct Member {
  zip::CentralHeader header{};
  fs::path relative;
  uint64_t data_start = 0;
  bool executable = false;
  // For a member read whole: the bytes read from its local header on, and where its data starts in them.
  std::unique_ptr<uint8_t[]> read;
  size_t data_offset = 0;

  const uint8_t* packed() const { return read.get() + data_offset; }

  bool deflated() const { return header.method == zip::method_deflated; }
  // What holding the member whole costs: its packed bytes, and its unpacked ones when decoded.
  uint64_t memory() const {
    return static_cast<uint64_t>(header.compressed_size) + (deflated() ? header.uncompressed_size : 0);
  }
};

enum class EntryRead { file, directory, failed };

// A local header usually repeats the directory's name and extra field; this much more extra field
// is read at once before a second read is needed.
constexpr size_t local_extra_allowance = 64;

// Reads the entry at the cursor and moves the cursor to the next one; on failure `failure` says why.
// A member to be read whole comes with its packed bytes, read together with its local header.
EntryRead read_member(const ArchiveFile& file, const Directory& directory, ByteCursor& cursor, uint64_t streamed_above,
                      Member& member, const char*& failure) {
  auto fail = [&failure](const char* text) {
    failure = text;
    return EntryRead::failed;
  };
  const size_t header_start = cursor.position();
  if (cursor.remaining() < zip::central_header_size) return fail(damaged);
  const zip::CentralHeader h = zip::read_central_header(cursor);
  if (h.signature != zip::central_header_signature || cursor.remaining() < h.name_length) return fail(damaged);
  const std::string_view name(reinterpret_cast<const char*>(cursor.here()), h.name_length);
  const uint64_t next_header = header_start + static_cast<uint64_t>(zip::central_header_size) + h.name_length +
                               h.extra_length + h.comment_length;
  ByteCursor next(directory.bytes.data(), directory.bytes.size());
  next.skip(next_header);  // past the end leaves nothing, which the next entry reports
  cursor = next;

  const NameVerdict verdict = clean_name(name, member.relative);
  if (verdict == NameVerdict::unsafe) return fail(unsafe_name);
  if (verdict == NameVerdict::directory) return EntryRead::directory;

  if ((h.flags & zip::flag_encrypted) || (h.method != zip::method_stored && h.method != zip::method_deflated) ||
      h.compressed_size == zip::zip64_size || static_cast<int32_t>(h.uncompressed_size) < 0) {
    return fail(unsupported);
  }
  member.header = h;
  member.executable = is_executable(h);

  const bool whole = member.memory() <= streamed_above;
  const uint64_t offset = h.local_header_offset;
  const uint64_t in_file = offset < directory.file_size ? directory.file_size - offset : 0;
  const uint64_t guess = zip::local_header_size +
                         (whole ? uint64_t{h.name_length} + h.extra_length + local_extra_allowance + h.compressed_size : 0);
  const size_t wanted = static_cast<size_t>(std::min(guess, in_file));
  member.read = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(wanted, zip::local_header_size));
  const size_t got = wanted < zip::local_header_size ? 0 : file.read_up_to(offset, member.read.get(), wanted);
  if (got < zip::local_header_size) return fail(damaged);
  ByteCursor local_cursor(member.read.get(), zip::local_header_size);
  const zip::LocalHeader local = zip::read_local_header(local_cursor);
  if (local.signature != zip::local_header_signature) return fail(damaged);
  member.data_start = offset + zip::local_header_size + local.name_length + local.extra_length;
  if (member.data_start + h.compressed_size > directory.file_size) return fail(damaged);
  if (!whole) {
    member.read.reset();
    return EntryRead::file;
  }
  member.data_offset = static_cast<size_t>(member.data_start - offset);
  if (member.data_offset + h.compressed_size <= got) return EntryRead::file;
  if (got < wanted) return fail(cannot_read);
  // A longer local extra field than allowed for: the data on its own.
  member.read = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(h.compressed_size, 1));
  member.data_offset = 0;
  if (!file.read_at(member.data_start, member.read.get(), h.compressed_size)) return fail(cannot_read);
  return EntryRead::file;
}

// ---------------------------------------------------------------------------------------------
// Unpacking a member: decoding and the CRC-32 check, whole in memory or streamed to its file.

// Raw DEFLATE cannot expand more than 258 bytes per 2 bits of input, and past the end of its input
// the decoder runs out of bits within a few dozen matches; a larger declared size can never decode
// to exactly that size, so it is damaged without reserving the memory.
bool size_is_reachable(uint32_t compressed, uint32_t uncompressed) {
  return uncompressed <= static_cast<uint64_t>(compressed) * 1032 + 65536;
}

// A member read whole: decoded into `unpacked` when deflated; `content` is what goes to the file.
struct Unpacked {
  std::unique_ptr<uint8_t[]> unpacked;
  const uint8_t* content = nullptr;
  const char* failure = nullptr;
};

void unpack_in_memory(const Member& m, Unpacked& u) {
  const zip::CentralHeader& h = m.header;
  u.content = m.packed();
  if (m.deflated()) {
    if (h.uncompressed_size != 0) {
      if (!size_is_reachable(h.compressed_size, h.uncompressed_size)) {
        u.failure = damaged;
        return;
      }
      // Normally reserved by the reading thread, so every buffer comes from and returns to its heap.
      if (!u.unpacked) u.unpacked = std::make_unique_for_overwrite<uint8_t[]>(h.uncompressed_size);
      const int32_t result = Inflater::decode(u.unpacked.get(), static_cast<int32_t>(h.uncompressed_size), m.packed(),
                                              static_cast<int32_t>(h.compressed_size));
      if (result != static_cast<int32_t>(h.uncompressed_size)) {
        u.failure = damaged;
        return;
      }
      u.content = u.unpacked.get();
    }
  } else if (h.compressed_size != h.uncompressed_size) {
    u.failure = damaged;
    return;
  }
  if (crc32(u.content, h.uncompressed_size) != h.crc32) u.failure = damaged;
}

const char* write_failure(platform::MemberWrite result) {
  switch (result) {
    case platform::MemberWrite::written: return nullptr;
    case platform::MemberWrite::cannot_create: return cannot_create;
    case platform::MemberWrite::write_failed: return cannot_write;
    case platform::MemberWrite::not_created: return cannot_create;
  }
  return cannot_write;
}

// The member's file for a streamed member. Its creation is tried first, but a failure there only
// counts once the member has decoded and passed its CRC-32 check, as for a member read whole.
template <typename Writer>
struct StreamedOutput {
  Writer& writer;
  const Member& member;
  platform::MemberWrite opened = platform::MemberWrite::cannot_create;
  uint32_t crc = 0;

  void open() { opened = writer.open(member.relative, member.executable); }
  void take(const uint8_t* data, size_t size) {
    crc = crc32_update(crc, data, size);
    if (opened == platform::MemberWrite::written) writer.append(data, size);
  }
  void restart() {
    if (opened == platform::MemberWrite::written) writer.abandon();
    crc = 0;
    open();
  }
  // The verdict once every byte has passed: nullptr when written.
  const char* finish(bool unpacked_whole) {
    if (!unpacked_whole || crc != member.header.crc32) {
      if (opened == platform::MemberWrite::written) writer.abandon();
      return damaged;
    }
    if (opened != platform::MemberWrite::written) return write_failure(opened);
    return write_failure(writer.finish());
  }
};

constexpr size_t stream_input_size = 256 << 10;
constexpr size_t stream_output_size = 1 << 20;

template <typename Writer>
const char* unpack_streamed(const ArchiveFile& file, const Member& m, Writer& writer) {
  const zip::CentralHeader& h = m.header;
  if (m.deflated() && h.uncompressed_size != 0 && !size_is_reachable(h.compressed_size, h.uncompressed_size)) return damaged;
  if (!m.deflated() && h.compressed_size != h.uncompressed_size) return damaged;

  struct Ends {
    const ArchiveFile& file;
    uint64_t start;
    uint64_t position = 0;
    StreamedOutput<Writer> output;
  } ends{file, m.data_start, 0, {writer, m}};
  ends.output.open();
  // Never cleared: only what the reads and the decoder put in them is ever read.
  const auto input = std::make_unique_for_overwrite<uint8_t[]>(stream_input_size);

  if (!m.deflated() || h.uncompressed_size == 0) {
    // Stored bytes pass through as they are read; the packed bytes of an empty member are read
    // and dropped.
    const bool keep = !m.deflated();
    for (uint64_t left = h.compressed_size; left > 0;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, stream_input_size));
      if (!file.read_at(m.data_start + (h.compressed_size - left), input.get(), piece)) {
        if (ends.output.opened == platform::MemberWrite::written) writer.abandon();
        return cannot_read;
      }
      if (keep) ends.output.take(input.get(), piece);
      left -= piece;
    }
    return ends.output.finish(true);
  }

  const auto output = std::make_unique_for_overwrite<uint8_t[]>(stream_output_size);
  InflateStream stream{};
  stream.context = &ends;
  stream.read = [](void* c, uint8_t* into, size_t size) {
    Ends& e = *static_cast<Ends*>(c);
    if (size == 0) return true;
    if (!e.file.read_at(e.start + e.position, into, size)) return false;
    e.position += size;
    return true;
  };
  stream.take = [](void* c, const uint8_t* data, size_t size) { static_cast<Ends*>(c)->output.take(data, size); };
  stream.restart = [](void* c) {
    Ends& e = *static_cast<Ends*>(c);
    e.position = 0;
    e.output.restart();
  };
  stream.input_buffer = input.get();
  stream.input_capacity = stream_input_size;
  stream.output_buffer = output.get();
  stream.output_capacity = stream_output_size;
  stream.input_size = h.compressed_size;
  const InflateResult result =
      decode_streamed(stream, static_cast<int32_t>(h.uncompressed_size), InflatePaths::bulk_and_exact);
  if (stream.read_failed) {
    if (ends.output.opened == platform::MemberWrite::written) writer.abandon();
    return cannot_read;
  }
  return ends.output.finish(result.count == static_cast<int32_t>(h.uncompressed_size));
}

// ---------------------------------------------------------------------------------------------
// Decoding (and, where the platform allows, writing) on several threads while the calling thread
// reads members ahead and takes their results in archive order.

// One member read whole, from the moment its bytes are read until its result is taken.
struct Job {
  Member member;
  Unpacked unpacked;
  uint64_t memory = 0;
  // A helper may create the file when no member before it that is still in flight has the same
  // name or a name on the same folder path; it leaves a name it cannot create to the calling
  // thread, which then writes it in order with the full rules.
  bool helper_may_write = false;
  bool written = false;        // the file exists, made by a helper (and complete unless `failure`)
  enum State { waiting, taken, done } state = waiting;
};

// Helper threads take waiting jobs oldest first; the caller takes the oldest job itself when no
// helper has started it, so nothing ever waits on a job nobody works on.
template <typename Writer>
class HelperPool {
 public:
  using Destination = typename Writer::Destination;
  HelperPool(unsigned helpers, const Destination& destination) : helpers_(helpers), destination_(destination) {}
  ~HelperPool() { stop(); }

  // Waits for the jobs in hand; none is started after.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      waiting_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  void submit(Job& job) {
    if (helpers_ == 0) return;  // the caller unpacks it when its turn comes
    if (threads_.size() < helpers_) threads_.emplace_back([this] { run(); });
    bool wake;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(&job);
      wake = idle_ > 0;
    }
    if (wake) work_.notify_one();
  }

  bool done(const Job& job) {
    std::lock_guard lock(mutex_);
    return job.state == Job::done;
  }

  // Returns once the job is done, by a helper or here (then unpacked only: the caller writes it).
  void finish(Job& job) {
    std::unique_lock lock(mutex_);
    if (job.state == Job::waiting) {
      std::erase(waiting_, &job);
      job.state = Job::taken;
      lock.unlock();
      unpack_in_memory(job.member, job.unpacked);
      lock.lock();
      job.state = Job::done;
      return;
    }
    ++caller_waiting_;
    done_.wait(lock, [&] { return job.state == Job::done; });
    --caller_waiting_;
  }

 private:
  void run() {
    std::optional<Writer> writer;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      --idle_;
      if (stopping_) return;
      Job* job = waiting_.front();
      waiting_.pop_front();
      job->state = Job::taken;
      lock.unlock();
      unpack_in_memory(job->member, job->unpacked);
      if (job->unpacked.failure == nullptr && job->helper_may_write) {
        if (!writer) writer.emplace(destination_);
        const platform::MemberWrite result = writer->create_new(job->member.relative, job->unpacked.content,
                                                                job->member.header.uncompressed_size, job->member.executable);
        job->written = result == platform::MemberWrite::written || result == platform::MemberWrite::write_failed;
        if (result == platform::MemberWrite::write_failed) job->unpacked.failure = cannot_write;
        if (job->written) {
          job->member.read.reset();
          job->unpacked.unpacked.reset();
        }
      }
      lock.lock();
      job->state = Job::done;
      if (caller_waiting_ > 0) done_.notify_all();
    }
  }

  const unsigned helpers_;
  const Destination& destination_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> waiting_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  int caller_waiting_ = 0;
  bool stopping_ = false;
};

// The names of the members in flight, and every folder path above them, so a member that could
// meet one of them on disk (the same name, or a file where the other needs a folder) is written in
// order.
class NamesInFlight {
 public:
  bool meets(const fs::path& relative) const {
    const fs::path::string_type& name = relative.native();
    if (files_.contains(name) || folders_.contains(name)) return true;
    bool met = false;
    for_each_folder(relative, [&](const fs::path::string_type& folder) { met = met || files_.contains(folder); });
    return met;
  }
  void add(const fs::path& relative) {
    ++files_[relative.native()];
    for_each_folder(relative, [&](const fs::path::string_type& folder) { ++folders_[folder]; });
  }
  void remove(const fs::path& relative) {
    drop(files_, relative.native());
    for_each_folder(relative, [&](const fs::path::string_type& folder) { drop(folders_, folder); });
  }

 private:
  using Counts = std::unordered_map<fs::path::string_type, int>;
  template <typename Visit>
  static void for_each_folder(const fs::path& relative, Visit visit) {
    const fs::path::string_type& name = relative.native();
    for (size_t at = name.find(fs::path::preferred_separator); at != fs::path::string_type::npos;
         at = name.find(fs::path::preferred_separator, at + 1)) {
      visit(name.substr(0, at));
    }
  }
  static void drop(Counts& counts, const fs::path::string_type& key) {
    auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0) counts.erase(it);
  }
  Counts files_;
  Counts folders_;
};

// A small member decodes in less time than handing it to a helper and back takes, when the
// helper does not also write it.
constexpr uint64_t decode_here_below = 16 << 10;

template <typename Writer>
class Extraction {
 public:
  using Destination = typename Writer::Destination;
  Extraction(const ArchiveFile& file, const Directory& directory, const Destination& destination, WrittenList& written,
             const ExtractTuning& tuning)
      : file_(file),
        directory_(directory),
        destination_(destination),
        written_(written),
        tuning_(tuning),
        helpers_write_(tuning.helper_threads > 0 && platform::member_writers_may_run_in_parallel),
        pool_(tuning.helper_threads, destination) {}

  // nullptr when every member was handled, else the first failure in archive order.
  const char* run() {
    const char* failure = take_all();
    if (failure != nullptr) undo_later_files();
    return failure;
  }

 private:
  const char* take_all() {
    ByteCursor cursor(directory_.bytes.data(), directory_.bytes.size());
    std::optional<Member> next;  // read, but not yet admitted
    uint32_t entry = 0;
    for (;;) {
      // Read ahead while the memory allows and the oldest member is not done; a member to stream
      // waits until all before it are taken.
      while ((entry < directory_.total_entries || next) && (jobs_.empty() || !pool_.done(*jobs_.front()))) {
        if (!next) {
          Member member;
          const char* failure = nullptr;
          const EntryRead read = read_member(file_, directory_, cursor, tuning_.streamed_above, member, failure);
          ++entry;
          if (read == EntryRead::failed) {
            failed_at_end_ = failure;
            entry = directory_.total_entries;
            break;
          }
          if (read == EntryRead::directory) continue;
          if (!seen_.add(member.relative)) {
            failed_at_end_ = unsafe_name;
            entry = directory_.total_entries;
            break;
          }
          next = std::move(member);
        }
        if (next->memory() > tuning_.streamed_above) {
          if (!jobs_.empty()) break;
          if (const char* failure = unpack_streamed(file_, *next, writer())) return failure;
          written_.push_back(next->relative);
          next.reset();
          continue;
        }
        if (!jobs_.empty() && in_flight_ + next->memory() > tuning_.in_flight_bytes) break;
        admit(std::move(*next));
        next.reset();
      }
      if (jobs_.empty()) {
        if (!next) return failed_at_end_;
        continue;
      }
      if (const char* failure = take_oldest()) return failure;
    }
  }

  Writer& writer() {
    if (!writer_) writer_.emplace(destination_);
    return *writer_;
  }

  // Hands the member to the helpers, or unpacks it here when there is little to do.
  void admit(Member member) {
    auto job = std::make_unique<Job>();
    job->member = std::move(member);
    job->memory = job->member.memory();
    const zip::CentralHeader& h = job->member.header;
    job->helper_may_write = helpers_write_ && !names_.meets(job->member.relative);
    names_.add(job->member.relative);
    const bool decodes = job->member.deflated() && h.uncompressed_size != 0;
    if (!job->helper_may_write && (!decodes || job->memory < decode_here_below)) {
      unpack_in_memory(job->member, job->unpacked);
      job->state = Job::done;
    } else {
      if (decodes && size_is_reachable(h.compressed_size, h.uncompressed_size)) {
        job->unpacked.unpacked = std::make_unique_for_overwrite<uint8_t[]>(h.uncompressed_size);
      }
      pool_.submit(*job);
    }
    in_flight_ += job->memory;
    jobs_.push_back(std::move(job));
  }

  const char* take_oldest() {
    Job& job = *jobs_.front();
    pool_.finish(job);
    if (job.unpacked.failure) return job.unpacked.failure;
    if (!job.written) {
      const platform::MemberWrite result = writer().write(job.member.relative, job.unpacked.content,
                                                          job.member.header.uncompressed_size, job.member.executable);
      if (const char* failure = write_failure(result)) return failure;
    }
    written_.push_back(job.member.relative);
    names_.remove(job.member.relative);
    in_flight_ -= job.memory;
    jobs_.pop_front();
    return nullptr;
  }

  // Helpers may have created files of members after the one that failed, which an extraction in
  // order would never have reached: they go again, so the destination holds what it would.
  void undo_later_files() {
    pool_.stop();
    for (size_t i = 1; i < jobs_.size(); ++i) {
      if (jobs_[i]->written) writer().remove(jobs_[i]->member.relative);
    }
  }

  const ArchiveFile& file_;
  const Directory& directory_;
  const Destination& destination_;
  WrittenList& written_;
  const ExtractTuning tuning_;
  const bool helpers_write_;
  std::optional<Writer> writer_;
  std::deque<std::unique_ptr<Job>> jobs_;  // read and not yet taken, in archive order
  NamesInFlight names_;
  NamesSeen seen_;
  uint64_t in_flight_ = 0;
  const char* failed_at_end_ = nullptr;  // the entry that stopped the reading, reported after the jobs before it
  HelperPool<Writer> pool_;              // last: its helpers stop before the jobs they work on go away
};

}  // namespace

ExtractTuning default_extract_tuning() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return {std::min(cores - 1, 7u), 8u << 20, 4u << 20};
}

ExtractTuning plain_extract_tuning() { return {0, 0, UINT64_MAX}; }

template <typename Writer>
bool extract_archive_to(const fs::path& archive, const typename Writer::Destination& destination, WrittenList& written,
                        std::string& message, const ExtractTuning& tuning) {
  written.clear();
  auto fail = [&message](const char* text) {
    message = text;
    return false;
  };
  ArchiveFile file(archive);
  if (!file.is_open()) return fail(cannot_open);
  Directory directory;
  if (const char* failure = read_directory(file, directory)) return fail(failure);
  Extraction<Writer> extraction(file, directory, destination, written, tuning);
  if (const char* failure = extraction.run()) return fail(failure);
  return true;
}

template bool extract_archive_to<platform::MemberWriter>(const fs::path&, const fs::path&, WrittenList&, std::string&,
                                                         const ExtractTuning&);
#if ORVALE_MEMORY_ARCHIVE_OUTPUT
template bool extract_archive_to<platform::MemoryMemberWriter>(const fs::path&, platform::MemoryFolder* const&,
                                                               WrittenList&, std::string&, const ExtractTuning&);
#endif

bool extract_archive_tuned(const fs::path& archive, const fs::path& destination, WrittenList& written,
                           std::string& message, const ExtractTuning& tuning) {
  return extract_archive_to<platform::MemberWriter>(archive, destination, written, message, tuning);
}

bool extract_archive(const fs::path& archive, const fs::path& destination, WrittenList& written, std::string& message) {
  return extract_archive_tuned(archive, destination, written, message, default_extract_tuning());
}

bool extract_archive(const fs::path& archive, const fs::path& destination, std::vector<fs::path>& written,
                     std::string& message) {
  WrittenList list;
  const bool ok = extract_archive(archive, destination, list, message);
  written.assign(list.begin(), list.end());
  return ok;
}

}  // namespace orvale
