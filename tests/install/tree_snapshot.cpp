/*
 * Walks a folder recursively and records each entry as text, so that two snapshots can be compared
 * as maps.
 */
#include "tree_snapshot.h"

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace orvale::test {

TreeSnapshot snapshot_tree(const std::filesystem::path& root) {
  TreeSnapshot tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a link itself; stat would follow it, and S_ISLNK would never match.
    lstat(entry.path().c_str(), &st);
    std::string value = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode))
      value += read_file(entry.path());
    else if (S_ISLNK(st.st_mode))
      value += std::filesystem::read_symlink(entry.path()).string();
    tree[std::filesystem::relative(entry.path(), root).string()] = value;
  }
  return tree;
}

}  // namespace orvale::test
