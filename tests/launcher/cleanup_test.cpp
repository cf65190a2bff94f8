// Which leftovers the backup clean-up deletes from the launcher folder, and which it leaves.
#include <gtest/gtest.h>

#include "launcher/cleanup.h"
#include "support/temp_dir.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

TEST(CleanLeftoverBackups, DeletesOnlyRegularFilesEndingInDotOld) {
  TempDir outside;
  write_file(outside / "target.bin", "kept");
  fs::create_directory(outside / "target-folder");

  TempDir dir;
  const char* deleted[] = {"Launcher.exe.old", "orvale.exe.old", "data.bin.1.old", "..old", "a b.old"};
  const char* kept[] = {"notes.old.txt", "Backup.OLD", "x.Old", ".old", "old", "x.old.", "x.old~", "Launcher"};
  for (const char* name : deleted) write_file(dir / name, "backup");
  for (const char* name : kept) write_file(dir / name, "keep");
  fs::create_directory(dir / "x.old");
  write_file(dir / "x.old" / "inner.old", "in a folder named .old");
  write_file(dir / "sub" / "deep.exe.old", "backups in sub-folders stay");
  fs::create_symlink(outside / "target.bin", dir / "file-link.old");       // a link to a file counts
  fs::create_symlink(outside / "target-folder", dir / "folder-link.old");  // a link to a folder does not
  fs::create_symlink(outside / "missing", dir / "dangling.old");           // nor one to nothing

  clean_leftover_backups(dir.path());

  for (const char* name : deleted) EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(dir / "x.old" / "inner.old"));
  EXPECT_TRUE(fs::exists(dir / "sub" / "deep.exe.old"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "file-link.old")));
  EXPECT_EQ(read_file(outside / "target.bin"), "kept");  // the link went, not its target
  EXPECT_TRUE(fs::is_symlink(dir / "folder-link.old"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.old"));
}

TEST(CleanLeftoverBackups, MissingOrEmptyFolderIsQuiet) {
  TempDir dir;
  clean_leftover_backups(dir / "missing");
  clean_leftover_backups(dir.path());
  write_file(dir / "not-a-folder", "x");
  clean_leftover_backups(dir / "not-a-folder");
  EXPECT_EQ(read_file(dir / "not-a-folder"), "x");
}

}  // namespace
}  // namespace orvale::test
