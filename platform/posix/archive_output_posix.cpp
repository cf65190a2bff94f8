#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/archive_output.h"
#include "platform/posix/unix_specific.h"

namespace orvale::platform {

namespace {

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

struct MemberWriter::State {
  int destination = -1;
  int umask = -1;
  // The folders of the last file, outermost first, each opened from the one before with
  // O_NOFOLLOW, so a link planted inside the destination can never lead the walk outside it.
  std::vector<std::string> folder_names;
  std::vector<int> folder_fds;
  int file = -1;
  int file_folder = -1;
  std::string file_name;
  bool file_failed = false;
  // A file that replaces one already at its name is written under this name of its own and renamed
  // over it once complete (empty while the file is written at its own name).
  std::string replacement_name;
  unsigned replacements = 0;

  ~State() {
    close_quietly(file);
    for (int fd : folder_fds) close_quietly(fd);
    close_quietly(destination);
  }

  void close_folders_from(size_t depth) {
    while (folder_fds.size() > depth) {
      close_quietly(folder_fds.back());
      folder_fds.pop_back();
      folder_names.pop_back();
    }
  }

  // Steps into (creating if needed) each folder; -1 when one is missing and cannot be made, or is
  // not a plain folder.
  int enter(const std::vector<std::string>& folders) {
    size_t common = 0;
    while (common < folders.size() && common < folder_names.size() && folders[common] == folder_names[common]) ++common;
    close_folders_from(common);
    for (size_t i = common; i < folders.size(); ++i) {
      const int parent = i == 0 ? destination : folder_fds[i - 1];
      const char* name = folders[i].c_str();
      constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      int fd = ::openat(parent, name, flags);
      if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) return -1;
        fd = ::openat(parent, name, flags);
      }
      if (fd < 0) return -1;
      folder_names.push_back(folders[i]);
      folder_fds.push_back(fd);
    }
    return folders.empty() ? destination : folder_fds.back();
  }
};

MemberWriter::MemberWriter(const std::filesystem::path& destination) : state_(std::make_unique<State>()) {
  std::error_code ignored;
  std::filesystem::create_directories(destination, ignored);  // the caller's own folder may be missing too
  state_->destination = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  state_->umask = current_umask();
}

MemberWriter::~MemberWriter() = default;

MemberWrite MemberWriter::open(const std::filesystem::path& relative, bool executable) {
  return open_file(relative, executable, true);
}

MemberWrite MemberWriter::open_file(const std::filesystem::path& relative, bool executable, bool replace) {
  State& s = *state_;
  if (s.destination < 0) return MemberWrite::cannot_create;
  std::vector<std::string> components;
  for (const std::filesystem::path& part : relative) {
    // The system calls take C strings: a NUL would silently cut the name short.
    if (part.native().find('\0') != std::string::npos) return MemberWrite::cannot_create;
    components.push_back(part.native());
  }
  if (components.empty()) return MemberWrite::cannot_create;
  s.file_name = std::move(components.back());
  components.pop_back();

  const int folder = s.enter(components);
  if (folder < 0) return MemberWrite::cannot_create;
  const mode_t mode = executable ? 0755 : 0644;
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(folder, s.file_name.c_str(), flags, mode);
  if (fd < 0 && errno == EEXIST && !replace) return MemberWrite::not_created;
  s.replacement_name.clear();
  if (fd < 0 && errno == EEXIST) {
    // A later member of the same name replaces the earlier file only once it is complete, so one
    // that fails leaves the earlier file as it was. The rename also drops a link (symbolic or
    // hard) planted at the name instead of writing through it; a folder there is not replaced.
    struct stat existing {};
    if (::fstatat(folder, s.file_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode))
      return MemberWrite::cannot_create;
    do {
      s.replacement_name = ".orvale-replacement-" + std::to_string(s.replacements++);
      fd = ::openat(folder, s.replacement_name.c_str(), flags, mode);
    } while (fd < 0 && errno == EEXIST);
  }
  if (fd < 0) return MemberWrite::cannot_create;
  s.file = fd;
  s.file_folder = folder;
  s.file_failed = false;
  // The umask must not change the mode; when it cannot take bits of this mode away, it did not.
  if ((s.umask < 0 || (static_cast<mode_t>(s.umask) & mode) != 0) && ::fchmod(fd, mode) != 0) s.file_failed = true;
  return MemberWrite::written;
}

bool MemberWriter::append(const uint8_t* data, size_t size) {
  State& s = *state_;
  if (!s.file_failed && !write_all(s.file, data, size)) s.file_failed = true;
  return !s.file_failed;
}

MemberWrite MemberWriter::finish() {
  State& s = *state_;
  const bool closed = ::close(s.file) == 0;
  s.file = -1;
  const MemberWrite result = closed && !s.file_failed ? MemberWrite::written : MemberWrite::write_failed;
  if (s.replacement_name.empty()) return result;
  if (result == MemberWrite::written &&
      ::renameat(s.file_folder, s.replacement_name.c_str(), s.file_folder, s.file_name.c_str()) == 0)
    return result;
  ::unlinkat(s.file_folder, s.replacement_name.c_str(), 0);
  return result == MemberWrite::written ? MemberWrite::cannot_create : result;
}

void MemberWriter::abandon() {
  State& s = *state_;
  close_quietly(s.file);
  s.file = -1;
  const std::string& name = s.replacement_name.empty() ? s.file_name : s.replacement_name;
  ::unlinkat(s.file_folder, name.c_str(), 0);
}

void MemberWriter::remove(const std::filesystem::path& relative) {
  State& s = *state_;
  std::vector<std::string> components;
  for (const std::filesystem::path& part : relative) components.push_back(part.native());
  if (components.empty() || s.destination < 0) return;
  const std::string name = std::move(components.back());
  components.pop_back();
  const int folder = s.enter(components);
  if (folder >= 0) ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace orvale::platform
