/*
 * Records a folder tree as a map of strings, so that two states can be compared with ==, and looks
 * up single modes and leftover backups.
 */
#include "support/tree_snapshot.h"

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace orvale::test {

TreeSnapshot snapshot_tree(const std::filesystem::path& root) {
  TreeSnapshot tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a link itself, so a link and its target's file do not look alike.
    lstat(entry.path().c_str(), &st);
    // The mode holds the kind as well as the permissions: a regular file with 0644 starts with
    // "33188 ".
    std::string value = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode))
      value += read_file(entry.path());
    else if (S_ISLNK(st.st_mode))
      value += std::filesystem::read_symlink(entry.path()).string();
    tree[std::filesystem::relative(entry.path(), root).string()] = value;
  }
  return tree;
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  // Drops the file type but keeps the setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

std::vector<std::filesystem::path> backups_below(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.path().extension() == ".old") found.push_back(entry.path());
  return found;
}

}  // namespace orvale::test
