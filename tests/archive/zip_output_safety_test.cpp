// Nothing is written outside the destination, whatever links already sit inside it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include "inflate_helpers.h"
#include "support/read_only_folder.h"
#include "support/temp_dir.h"
#include "zip_builder.h"
#include "zip_test_support.h"

namespace orvale::test {
namespace {

namespace fs = std::filesystem;

// Everything but the name and the bytes stays at ZipMember's defaults. The name travels as a
// std::string with its own length, so a NUL inside it gets as far as the archive.
ZipMember member(const std::string& name, const std::string& content) {
  ZipMember m;
  m.name = name;
  m.content = bytes_of(content);
  return m;
}

// Members are initialised in the order they are declared, so dir has to stay first: both paths are
// built from it. Each test case makes its own Planted, because a run replaces links that the next
// case would need.
struct Planted {
  TempDir dir;
  fs::path destination = dir / "out";
  fs::path outside = dir / "outside";
  Planted() {
    fs::create_directories(destination);
    fs::create_directories(outside);
    write_file(outside / "victim.txt", "original");
    fs::create_directory_symlink(outside, destination / "folder-link");
    fs::create_symlink(outside / "victim.txt", destination / "file-link");
    // outside/new.txt does not exist, so an existence check through this link says no, while an
    // open that follows it and may create files would make new.txt in outside.
    fs::create_symlink(outside / "new.txt", destination / "dangling-link");
    fs::create_directories(destination / "real");
    fs::create_directory_symlink(outside, destination / "real" / "nested-link");
  }
  Extraction run(const std::vector<ZipMember>& members) {
    const std::vector<uint8_t> bytes = build_zip(members);
    write_file(dir / "a.zip", std::string(bytes.begin(), bytes.end()));
    return extract(dir / "a.zip", destination);
  }
  // Comparing the whole listing catches both ways of escaping: a changed victim.txt and a file
  // added beside it.
  void expect_outside_untouched() {
    EXPECT_EQ(tree(outside), (std::vector<std::pair<std::string, std::string>>{{"victim.txt", "original"}}));
  }
};

TEST(ZipOutputSafety, FolderLinkOnTheWayIsNotFollowed) {
  // The second name puts the link below a real folder, so checking just the first component would
  // miss it. The third aims at a file that exists, so overwriting is tried as well as creating.
  for (const char* name : {"folder-link/x.txt", "real/nested-link/x.txt", "folder-link/victim.txt"}) {
    SCOPED_TRACE(name);
    Planted p;
    const Extraction e = p.run({member(name, "evil")});
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.message, message::cannot_create);
    p.expect_outside_untouched();
  }
}

TEST(ZipOutputSafety, LinkAtTheFileNameIsReplacedNotWrittenThrough) {
  for (const char* name : {"file-link", "dangling-link"}) {
    SCOPED_TRACE(name);
    Planted p;
    const Extraction e = p.run({member(name, "new content")});
    ASSERT_TRUE(e.ok) << e.message;
    // symlink_status looks at the entry itself. Plain is_regular_file(path) would follow file-link
    // and pass even if the link were still there.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p.destination / name)));
    EXPECT_EQ(read_file(p.destination / name), "new content");
    p.expect_outside_untouched();
  }
}

TEST(ZipOutputSafety, HardLinkAtTheFileNameIsReplaced) {
  Planted p;
  // A hard link is a regular file to every status call and shares its data with victim.txt, so
  // truncating it in place would change the victim. Only putting a new file under the name keeps
  // the two apart.
  fs::create_hard_link(p.outside / "victim.txt", p.destination / "hard.txt");
  const Extraction e = p.run({member("hard.txt", "new")});
  ASSERT_TRUE(e.ok) << e.message;
  EXPECT_EQ(read_file(p.destination / "hard.txt"), "new");
  p.expect_outside_untouched();
}

// Names no file system can hold as written are the archive's fault, refused before anything of
// them is written.
TEST(ZipOutputSafety, FileWhereAFolderIsNeededIsAnUnsafeName) {
  Planted p;
  const Extraction e = p.run({member("a", "file"), member("a/b", "under a file")});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.message, message::unsafe_name);
  EXPECT_EQ(e.written, std::vector<std::string>{"a"});
  EXPECT_TRUE(fs::is_regular_file(p.destination / "a"));
}

TEST(ZipOutputSafety, NameWithANulByteIsUnsafe) {
  Planted p;
  // The length is given because a plain C string would end at the NUL and name the member "cut".
  // The 12 is 3 for "cut", 1 for the NUL and 8 for "name.txt".
  const Extraction e = p.run({member(std::string("cut\0name.txt", 12), "x")});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.message, message::unsafe_name);
  EXPECT_FALSE(fs::exists(p.destination / "cut"));
}

TEST(ZipOutputSafety, ReadOnlyDestinationReportsCreationFailure) {
  Planted p;
  ReadOnlyFolder locked(p.destination);
  if (!locked.usable()) GTEST_SKIP() << "no read-only folder for root here: " << locked.why_not();
  const Extraction e = p.run({member("x.txt", "x")});
  EXPECT_EQ(e.message, message::cannot_create);
  EXPECT_FALSE(fs::exists(p.destination / "x.txt"));
}

// A file size limit makes the write fail (EFBIG) the way a full disk would.
Extraction extract_with_file_size_limit(Planted& p, const std::vector<ZipMember>& members) {
  const std::vector<uint8_t> bytes = build_zip(members);
  // The archive is written before the limit is lowered, because the limit holds for every file
  // this process writes.
  write_file(p.dir / "a.zip", std::string(bytes.begin(), bytes.end()));
  struct rlimit saved {};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the limit also raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit drops. The hard limit keeps its value, so the soft one can be raised again
  // without privileges.
  small.rlim_cur = 4096;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Extraction e = extract(p.dir / "a.zip", p.destination);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The signal's handling comes back after the limit, so no write meets the small limit with the
  // default action in force.
  std::signal(SIGXFSZ, previous);
  return e;
}

TEST(ZipOutputSafety, FailedWriteReportsTheDiskFull) {
  Planted p;
  const Extraction e = extract_with_file_size_limit(p, {member("big.bin", std::string(200000, 'b'))});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.message, message::cannot_write);
  EXPECT_TRUE(e.written.empty());
}

TEST(ZipOutputSafety, FailedWriteOfALaterMemberKeepsTheEarlierFileOfItsName) {
  Planted p;
  const Extraction e = extract_with_file_size_limit(p, {member("real/a.txt", "hello\n"),
                                                        member("real/a.txt", std::string(200000, 'b'))});
  EXPECT_EQ(e.message, message::cannot_write);
  EXPECT_EQ(e.written, std::vector<std::string>{"real/a.txt"});
  // The listing also shows that no partial file stayed in the folder. The planted nested-link is
  // in there too, so the comparison relies on tree() leaving out links to folders.
  EXPECT_EQ(tree(p.destination / "real"), (std::vector<std::pair<std::string, std::string>>{{"a.txt", "hello\n"}}));
}

TEST(ZipOutputSafety, LinkToADeviceIsReplaced) {
  if (!fs::exists("/dev/full")) GTEST_SKIP();
  Planted p;
  fs::create_symlink("/dev/full", p.destination / "real" / "full");
  const Extraction e = p.run({member("real/full", "x")});
  EXPECT_TRUE(e.ok) << e.message;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p.destination / "real" / "full")));
}

}  // namespace
}  // namespace orvale::test
