#include <cinttypes>
#include <cstdio>
#include <map>

#include "devtool/command.h"
#include "update/file_list.h"

namespace orvale::devtool {

namespace {

// A release's file list, or the installed one, read as the launcher reads it.
bool load_list(const std::string& name, FileList& list) {
  std::string text, problem;
  if (!read_whole_file(name, text)) return false;
  if (read_file_list(text, list, problem)) return true;
  std::printf("error: %s: %s\n", name.c_str(), problem.c_str());
  return false;
}

uint64_t unpacked_bytes(const FileList& list) {
  uint64_t total = 0;
  for (const FileListEntry& entry : list.files) total += entry.size;
  return total;
}

// "game 1.2.0: 3 files, 812 bytes unpacked, archive 530 bytes", then one line per file.
int file_list_command(const Args& args) {
  if (args.size() != 1) return usage_error("file-list FILE");
  FileList list;
  if (!load_list(args[0], list)) return 1;
  std::printf("game %s: %zu files, %" PRIu64 " bytes unpacked, archive %" PRIu64 " bytes\n", list.version.c_str(),
              list.files.size(), unpacked_bytes(list), list.archive_bytes);
  for (const FileListEntry& e : list.files) {
    std::printf("%s %" PRIu64 " %s crc %08" PRIx32 " mode %o %s %" PRIu64 "+%" PRIu64 "%s\n", e.path.c_str(), e.size,
                e.sha256.c_str(), e.crc32, static_cast<unsigned>(e.mode), e.method == 0 ? "stored" : "deflated",
                e.header_offset, e.compressed_size, e.game_writes ? " game-writes" : "");
  }
  return 0;
}

struct Change {
  size_t files = 0;
  uint64_t bytes = 0;   // unpacked, of the newer list's files (the older's for removed ones)
  uint64_t packed = 0;  // in the newer archive
  void add(const FileListEntry& e) {
    ++files;
    bytes += e.size;
    packed += e.compressed_size;
  }
};

// What an update from the first list to the second changes: one line per file added, removed or
// changed (other bytes or mode), then the totals.
int file_list_diff_command(const Args& args) {
  if (args.size() != 2) return usage_error("file-list-diff OLD NEW");
  FileList before, after;
  if (!load_list(args[0], before) || !load_list(args[1], after)) return 1;
  std::map<std::string, const FileListEntry*> old_files;
  for (const FileListEntry& e : before.files) old_files[e.path] = &e;
  Change added, removed, changed;
  size_t same = 0;
  for (const FileListEntry& e : after.files) {
    auto it = old_files.find(e.path);
    if (it == old_files.end()) {
      std::printf("added: %s (%" PRIu64 " bytes)\n", e.path.c_str(), e.size);
      added.add(e);
      continue;
    }
    const FileListEntry& old = *it->second;
    if (old.sha256 != e.sha256 || old.size != e.size || old.mode != e.mode) {
      std::printf("changed: %s (%" PRIu64 " -> %" PRIu64 " bytes)\n", e.path.c_str(), old.size, e.size);
      changed.add(e);
    } else {
      ++same;
    }
    old_files.erase(it);
  }
  for (const auto& [path, e] : old_files) {
    std::printf("removed: %s (%" PRIu64 " bytes)\n", path.c_str(), e->size);
    removed.add(*e);
  }
  std::printf("%s -> %s: %zu added (%" PRIu64 " bytes), %zu removed (%" PRIu64 " bytes), %zu changed (%" PRIu64
              " bytes), %zu the same; %" PRIu64 " bytes to fetch of the %" PRIu64 "-byte archive\n",
              before.version.c_str(), after.version.c_str(), added.files, added.bytes, removed.files, removed.bytes,
              changed.files, changed.bytes, same, added.packed + changed.packed, after.archive_bytes);
  return 0;
}

Registration list_registration("file-list", file_list_command);
Registration diff_registration("file-list-diff", file_list_diff_command);

}  // namespace

}  // namespace orvale::devtool
