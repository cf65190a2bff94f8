// Archives written at test time by independent writers (Python's zipfile, Info-ZIP zip) unpack to
// exactly the files they were made from, with the executable bit carried over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/temp_dir.h"
#include "zip_test_support.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// The result is the raw status from std::system, so callers compare it only with 0, which means
// the shell ran and the command succeeded.
int run(const std::string& command) { return std::system(command.c_str()); }

// Runs a Python script that writes the archive named by its first argument.
void python_writes(const fs::path& folder, const std::string& script, const fs::path& archive) {
  write_file(folder / "make.py", script);
  // A fatal assertion returns from this helper only; the calling test still goes on to its own
  // extract() check.
  ASSERT_EQ(run("python3 '" + (folder / "make.py").string() + "' '" + archive.string() + "'"), 0);
}

void make_source_tree(const fs::path& root) {
  fs::create_directories(root / "bin");
  fs::create_directories(root / "data" / "deep" / "er");
  fs::create_directories(root / "empty-folder");
  write_file(root / "readme.txt", "Orvale update\n");
  std::string text;
  // The text repeats after 997 lines and comes to about half a megabyte, which gives the deflating
  // writers long, compressible input.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 997) + " of the changelog\n";
  write_file(root / "data" / "deep" / "er" / "text.txt", text);
  std::string binary;
  // The unsigned product wraps modulo 2^32 and its top byte is kept, so the noise is the same on
  // every run: i = 1 gives 0x9E, i = 2 gives 0x3C.
  for (int i = 0; i < 100000; ++i) binary.push_back(static_cast<char>((i * 2654435761u) >> 24));
  write_file(root / "data" / "random.bin", binary);
  write_file(root / "data" / "empty.txt", "");
  write_file(root / "bin" / "tool", "#!/bin/sh\necho tool\n");
  // This is mode 0750, deliberately different from the 0755 expected after extraction.
  fs::permissions(root / "bin" / "tool", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  write_file(root / "data" / "\xc3\xa9t\xc3\xa9.txt", "summer");
}

// lstat does not follow links, so a symlink would report its own mode. The mask drops the file
// type and keeps the permission, setuid, setgid and sticky bits.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

struct Writer {
  const char* name;
  const char* command;  // run inside the source folder; %s is the archive path
};

// The parameter is one archive command. The plain TESTs further down share the suite name but do
// not derive from this class.
class ZipWriters : public ::testing::TestWithParam<Writer> {};

TEST_P(ZipWriters, UnpackToTheSourceTree) {
  TempDir dir;
  const fs::path source = dir / "source";
  make_source_tree(source);
  // The archive lies beside the source folder, not in it, so a writer packing "." cannot pick up
  // its own output.
  const fs::path archive = dir / "made.zip";
  char command[1024];
  std::snprintf(command, sizeof command, GetParam().command, archive.c_str());
  // Changing into the source folder first keeps member names relative to it, so both trees have
  // the same paths.
  ASSERT_EQ(run("cd '" + source.string() + "' && " + command), 0) << command;

  const Extraction e = extract(archive, dir / "out");
  ASSERT_TRUE(e.ok) << e.message;
  EXPECT_EQ(tree(dir / "out"), tree(source));
  // tree() lists regular files only, so the comparison above cannot notice an empty folder; it
  // needs its own check.
  EXPECT_FALSE(fs::exists(dir / "out" / "empty-folder")) << "directory entries create no folders";
  // The source file is 0750, so 0755 shows that the execute bit selects a fixed mode instead of
  // the stored mode being copied.
  EXPECT_EQ(mode_of(dir / "out" / "bin" / "tool"), 0755u);
  EXPECT_EQ(mode_of(dir / "out" / "readme.txt"), 0644u);
  EXPECT_EQ(e.written.size(), tree(source).size());
  // Each tuning unpacks into a folder of its own, so files left by an earlier run cannot hide a
  // missing one.
  for (const NamedTuning& t : extract_tunings()) {
    SCOPED_TRACE(t.name);
    const Extraction other = extract(archive, dir / t.name, t.tuning);
    // The destinations differ, so the lists match only if the paths leave the destination out and
    // come in the same order.
    EXPECT_EQ(other.written, e.written);
    EXPECT_EQ(tree(dir / t.name), tree(source));
    EXPECT_EQ(mode_of(dir / t.name / "bin" / "tool"), 0755u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ZipWriters,
    ::testing::Values(
        Writer{"infozip_deflate", "zip -q -r -X '%s' ."}, Writer{"infozip_stored", "zip -q -r -0 '%s' ."},
        Writer{"infozip_best", "zip -q -r -9 '%s' ."},
        Writer{"infozip_streamed_data_descriptors", "zip -q -r - . > '%s'"},
        Writer{"python_deflate",
               "python3 -c \"import zipfile,os,sys;z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
               "for r,ds,fs in os.walk('.'):\n [z.write(os.path.join(r,d)) for d in ds]\n [z.write(os.path.join(r,f)) for f in fs]\n"
               "z.close()\" '%s'"},
        Writer{"python_stored_level9_mixed",
               "python3 -c \"import zipfile,os,sys;z=zipfile.ZipFile(sys.argv[1],'w')\n"
               "for i,(r,ds,fs) in enumerate(os.walk('.')):\n"
               " [z.write(os.path.join(r,f),compress_type=zipfile.ZIP_STORED if i%2 else zipfile.ZIP_DEFLATED,compresslevel=9) for f in fs]\n"
               "z.close()\" '%s'"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(ZipWriters, PythonSymlinkMemberBecomesAPlainFile) {
  TempDir dir;
  const fs::path archive = dir / "link.zip";
  // The upper 16 bits of external_attr hold the Unix mode when create_system is 3 (Unix). 0120777
  // is the symlink type 0120000 plus permissions 0777, and the member's content is the link
  // target.
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "i=zipfile.ZipInfo('link'); i.create_system=3; i.external_attr=(0o120777<<16)\n"
      "z.writestr(i,'../../etc/passwd')\n"
      "z.close()\n";
  python_writes(dir.path(), script, archive);
  const Extraction e = extract(archive, dir / "out");
  ASSERT_TRUE(e.ok) << e.message;
  // symlink_status looks at the entry itself; a real link would fail here instead of being
  // followed to its target.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out" / "link")));
  EXPECT_EQ(read_file(dir / "out" / "link"), "../../etc/passwd");
  EXPECT_EQ(mode_of(dir / "out" / "link"), 0755u) << "a link's mode has execute bits";
}

TEST(ZipWriters, InfoZipSymlinkStoredAsLinkBecomesAPlainFile) {
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_symlink("/etc/hostname", dir / "src" / "host");
  // With -y zip stores the link itself, its target as content, instead of the file it points to.
  ASSERT_EQ(run("cd '" + (dir / "src").string() + "' && zip -q -y '" + (dir / "l.zip").string() + "' host"), 0);
  const Extraction e = extract(dir / "l.zip", dir / "out");
  ASSERT_TRUE(e.ok) << e.message;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out" / "host")));
  // Reading back the target path, not the text of the host's own file, shows that no link was
  // followed while packing or unpacking.
  EXPECT_EQ(read_file(dir / "out" / "host"), "/etc/hostname");
}

TEST(ZipWriters, NonUnixMakerGetsPlainMode) {
  // Mode bits from "made by" other than Unix (here MS-DOS, 0) are not Unix modes.
  TempDir dir;
  // 0100755 is a regular file with execute bits, so the 0644 expected below can only come from
  // looking at the maker before the mode.
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "i=zipfile.ZipInfo('x.exe'); i.create_system=0; i.external_attr=(0o100755<<16)\n"
      "z.writestr(i,'MZ')\n"
      "z.close()\n";
  python_writes(dir.path(), script, dir / "d.zip");
  const Extraction e = extract(dir / "d.zip", dir / "out");
  ASSERT_TRUE(e.ok) << e.message;
  EXPECT_EQ(mode_of(dir / "out" / "x.exe"), 0644u);
}

}  // namespace
}  // namespace orvale::test
