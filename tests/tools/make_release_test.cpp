// tools/make-release, checked with Info-ZIP's own listing and read back by the launcher's check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zlib.h>

#include <ctime>
#include <map>

#include "core/version.h"
#include "platform/sha256.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "update/file_list.h"
#include "update/manifest.h"

namespace orvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

using test::ProgramResult;

// Standard error too: the tool's warnings are part of what the tests read.
ProgramResult shell(const std::string& command) { return test::run_program(command + " 2>&1"); }
using test::quoted;

// Runs make-release as a shell command on small games and launchers made in a temporary folder,
// then checks the exit code, the messages and what is left in the published folder. The
// MakeRelease fixture holds both folders, and three parameterized suites build on it: refused
// mistakes, launchers against signing keys, and changelog formats. A release starts from the
// latest.json already published, so within a test the order of the runs matters. What is written
// is read back with independent programs, zlib or the launcher's own readers.
const std::string this_version(launcher_version);

// A new fixture, and so a new folder, for each test: nothing published by one test is seen by
// another.
class MakeRelease : public ::testing::Test {
 protected:
  // The arguments go into the command as they are, so callers quote paths themselves. The base URL
  // ends in a slash here, yet the URLs expected in the manifest have just one before the file
  // name.
  ProgramResult make_release(const std::string& arguments) {
    return tool("--out " + quoted(out) + " --base-url http://127.0.0.1:1/orvale/updates/ " + arguments);
  }
  // The tool with this build's devtool, which holds the version rule and the signing.
  static ProgramResult tool(const std::string& arguments) {
    return shell(test::make_release_command() + " " + arguments);
  }
  // The smallest useful game: orvale at the top, which the tool insists on, and one file in a
  // subfolder.
  void make_game(const std::string& name = "game") {
    write_file(dir / name / "orvale", "#!/bin/sh\n");
    write_file(dir / name / "data" / "pak0.bin", "data");
  }
  // Read again on each call, so a value stored in a variable is the state before any later run.
  nlohmann::json manifest() const { return nlohmann::json::parse(read_file(out / "latest.json")); }

  // Has to be declared before out, whose initial value is made from it.
  test::TempDir dir;
  // Only a path: the fixture does not create it, so tests can tell that a refused first release
  // made nothing by the folder not being there.
  fs::path out = dir / "site" / "orvale" / "updates";
};

TEST_F(MakeRelease, ArchivesAreDeflatedWithTheirUnixModesAndDescribedInTheManifest) {
  write_file(dir / "game" / "orvale", "#!/bin/sh\n");
  // Set by hand so that the execute bit is certain to be there for the archive to record.
  fs::permissions(dir / "game" / "orvale", fs::perms(0755));
  write_file(dir / "game" / "data" / "pak0.bin", std::string(50000, 'x'));
  ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0");
  ASSERT_EQ(run.exit_code, 0) << run.output;

  const fs::path archive = out / "game-1.2.0.zip";
  ProgramResult listing = shell("zipinfo " + quoted(archive));
  // zipinfo's columns: the Unix mode, the host system the entry was made on, the unpacked size (10
  // is the length of "#!/bin/sh" and its line end), and defN for deflate.
  EXPECT_NE(listing.output.find("-rwxr-xr-x  2.0 unx       10 b- defN"), std::string::npos) << listing.output;
  // The data file has no execute bit, so the two lines together show that modes are taken per
  // file.
  EXPECT_NE(listing.output.find("-rw-r--r--  2.0 unx    50000 b- defN"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find(" data/pak0.bin"), std::string::npos);

  const nlohmann::json game = manifest()["game"];
  EXPECT_EQ(game["version"], "1.2.0");
  EXPECT_EQ(game["url"], "http://127.0.0.1:1/orvale/updates/game-1.2.0.zip");
  EXPECT_EQ(game["sha256"], platform::sha256_file(archive));
  EXPECT_EQ(game["bytes"], fs::file_size(archive));
  // No launcher was given and none was published before, so the manifest has no such entry at all.
  EXPECT_FALSE(manifest().contains("launcher"));
}

// The list's every member found where it says in the archive, by zlib's decoder: the local header
// with its name, and data that inflates to the listed size, CRC-32 and SHA-256. The launcher's own
// reader takes the list, and the manifest names it by its digest.
TEST_F(MakeRelease, TheGameFileListSaysWhereEachMembersBytesAre) {
  write_file(dir / "game" / "orvale", "#!/bin/sh\n");
  fs::permissions(dir / "game" / "orvale", fs::perms(0755));
  std::string noise;
  // Varied bytes that are the same on every run. The largest product, 299,999 * 7919, is about
  // 2.38 billion and fits in 32 bits; the cast keeps the low 8 bits after the shift, so i = 1
  // gives 7919 >> 5 = 247.
  for (uint32_t i = 0; i < 300000; ++i) noise += static_cast<char>((i * 7919u) >> 5);
  write_file(dir / "game" / "data" / "pak0.bin", noise);
  // An empty file is a case of its own: it too is listed as deflated and must have a stream that
  // ends properly.
  write_file(dir / "game" / "data" / "empty", "");
  write_file(dir / "game" / "saves" / "slot1", "save");
  write_file(dir / "game" / "orvale.toml", "[ui]\n");
  // The pattern is in single quotes so that the shell hands it on unexpanded. It does not name
  // orvale.toml, which is expected to be marked all the same.
  ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0 --game-writes 'saves/*'");
  ASSERT_EQ(run.exit_code, 0) << run.output;

  const fs::path list_file = out / "game-1.2.0.files.json";
  const nlohmann::json reference = manifest()["game"]["file_list"];
  EXPECT_EQ(reference["url"], "http://127.0.0.1:1/orvale/updates/game-1.2.0.files.json");
  EXPECT_EQ(reference["sha256"], platform::sha256_file(list_file));
  EXPECT_EQ(reference["bytes"], fs::file_size(list_file));

  FileList list;
  std::string problem;
  // Stops here on failure, since the rest works from the list this fills in.
  ASSERT_TRUE(read_file_list(read_file(list_file), list, problem)) << problem;
  EXPECT_EQ(list.version, "1.2.0");
  const fs::path archive_path = out / "game-1.2.0.zip";
  const std::string archive = read_file(archive_path);
  EXPECT_EQ(list.archive_bytes, archive.size());
  // What went into the game folder, by path. The equal count below and the lookup in the loop
  // check the list against it.
  std::map<std::string, std::string> sources = {{"orvale", "#!/bin/sh\n"},
                                                {"data/pak0.bin", noise},
                                                {"data/empty", ""},
                                                {"saves/slot1", "save"},
                                                {"orvale.toml", "[ui]\n"}};
  ASSERT_EQ(list.files.size(), sources.size());
  // Reads a two-byte number, low byte first, as ZIP stores them: 06 00 is 6. The bytes are made
  // unsigned first, or one of 0x80 and above could turn negative and spoil the result.
  auto u16 = [&archive](uint64_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(archive[at]) | static_cast<unsigned char>(archive[at + 1])
                                                                               << 8);
  };
  for (const FileListEntry& e : list.files) {
    SCOPED_TRACE(e.path);
    // Must come before the lookup below, which would quietly add an empty source for an unknown
    // path.
    ASSERT_TRUE(sources.count(e.path));
    const std::string& source = sources[e.path];
    // The four bytes that begin a ZIP local file header.
    ASSERT_EQ(archive.compare(e.header_offset, 4, "PK\x03\x04"), 0);
    // The fixed part of that header is 30 bytes, with the length of the name at 26 and that of the
    // extra field at 28. The name follows it directly.
    EXPECT_EQ(archive.substr(e.header_offset + 30, u16(e.header_offset + 26)), e.path);
    // For "orvale" without an extra field the data starts 30 + 6 + 0 = 36 bytes after the header.
    const uint64_t data = e.header_offset + 30 + u16(e.header_offset + 26) + u16(e.header_offset + 28);
    // Checked before the decoder is given a bare pointer and a length into the archive.
    ASSERT_LE(data + e.compressed_size, archive.size());
    ASSERT_EQ(e.method, 8);
    // One byte more than listed: a stream that holds too much then shows up as a wrong length, and
    // the empty file still has somewhere to write to.
    std::string inflated(e.size + 1, '\0');
    z_stream z{};
    // Negative window bits mean raw deflate data, without the zlib header and checksum, which is
    // how ZIP stores it.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    // The cast is there because zlib declares its input pointer without const; inflate does not
    // write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + data));
    z.avail_in = static_cast<uInt>(e.compressed_size);
    z.next_out = reinterpret_cast<Bytef*>(inflated.data());
    z.avail_out = static_cast<uInt>(inflated.size());
    // The stream must end, and with no input left over: together these two checks show that
    // compressed_size is exact, neither short nor long.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    // Cuts off the spare byte and anything not written, so that the comparison below includes the
    // length.
    inflated.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(inflated, source);
    EXPECT_EQ(e.size, source.size());
    // The CRC-32 is that of the unpacked bytes, not of the deflated ones.
    EXPECT_EQ(e.crc32, crc32(0, reinterpret_cast<const Bytef*>(source.data()), static_cast<uInt>(source.size())));
    platform::Sha256 hash;
    hash.add(source.data(), source.size());
    EXPECT_EQ(e.sha256, hash.finish());
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(e.mode & 0777, e.path == "orvale" ? 0755u : 0644u);
    // saves/slot1 comes from --game-writes, orvale.toml without being asked for; the other three
    // must not be marked.
    EXPECT_EQ(e.game_writes, e.path == "saves/slot1" || e.path == "orvale.toml");
  }
  ProgramResult devtool_run = test::devtool({"file-list", list_file.string()});
  EXPECT_EQ(devtool_run.exit_code, 0);
  EXPECT_EQ(devtool_run.output.rfind("game 1.2.0: 5 files, ", 0), 0u) << devtool_run.output;
}

TEST_F(MakeRelease, ABuildReleasedAloneKeepsTheOtherEntry) {
  write_file(dir / "game" / "orvale", "game");
  fs::create_directories(dir / "launcher");
  fs::copy_file(test::launcher_path(), dir / "launcher" / "Launcher");
  // The first release has the game alone, the second the launcher alone, so the game entry checked
  // below can only have come from the published latest.json.
  ASSERT_EQ(make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0").exit_code, 0);
  ProgramResult run = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version " + this_version);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(manifest()["game"]["version"], "1.2.0");
  EXPECT_EQ(manifest()["launcher"]["version"], this_version);
  // The maintainer is also told that an entry was carried over.
  EXPECT_NE(run.output.find("game 1.2.0: kept from the existing latest.json"), std::string::npos);
}

TEST_F(MakeRelease, RefusesWhatTheLauncherWouldRefuse) {
  write_file(dir / "game" / "orvale", "game");
  // Also what would not read as it is stored: a C1 control, bidirectional controls, bytes that
  // are not UTF-8.
  for (const std::string version :
       {"../1.0", "1/0", "1:0", "1.0..1", "1.0\xC2\x85", "1.0\xE2\x80\xAEpiz", "1.0\xE2\x81\xA6", "1.0\xFF"}) {
    // Single quotes, so that the shell passes the odd bytes on unchanged.
    ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version '" + version + "'");
    EXPECT_EQ(run.exit_code, 1) << version;
    EXPECT_NE(run.output.find("cannot be used in a file name"), std::string::npos) << run.output;
  }
  // Checked once after the loop: if any of the versions had been published, the manifest would be
  // there.
  EXPECT_FALSE(fs::exists(out / "latest.json"));
  EXPECT_NE(make_release("--game " + quoted(dir / "missing") + " --game-version 1.0").exit_code, 0);
  // A version with nothing to go with it. For this and the missing folder above, any exit code but
  // 0 will do.
  EXPECT_NE(make_release("--game-version 1.0").exit_code, 0);
}

// Each mistake is refused before anything is written: the published folder stays as it was.
struct Mistake {
  // Becomes part of the test's name, so letters, digits and underscores.
  const char* name;
  // Called once the published folder exists, so it can put an older manifest there.
  void (*prepare)(const fs::path& dir, const fs::path& out);
  std::string arguments;  // "DIR" stands for the test's folder, "BUILD" for this build's folder
  // Searched for anywhere in the output, so a distinctive part of the message is enough.
  std::string message;
};

// Shows a failing case by its name and not as raw bytes.
void PrintTo(const Mistake& c, std::ostream* out) { *out << c.name; }

// A game with nothing wrong with it, for the cases where the mistake lies in the version, the URL
// or another option.
void game_with_executable(const fs::path& dir, const fs::path&) { write_file(dir / "game" / "orvale", "game"); }
// This build's real launcher, alone in a folder without build files. The tool therefore finds the
// version in this_version.
void launcher_copy(const fs::path& dir, const fs::path&) {
  fs::create_directories(dir / "launcher");
  fs::copy_file(test::launcher_path(), dir / "launcher" / "Launcher");
}
// A developer's build: its launcher would never update itself again once installed.
void launcher_in_a_build_folder(const fs::path& dir, const fs::path& out) {
  launcher_copy(dir, out);
  // The presence of this file is what the refusal names; the launcher beside it is the same as in
  // the good case.
  write_file(dir / "launcher" / "CMakeCache.txt", "# This is the CMakeCache file.\n");
}
// The same launcher twice in different folders: the version is right for both, and the clash is
// that both are for Linux.
void two_linux_launchers(const fs::path& dir, const fs::path& out) {
  launcher_copy(dir, out);
  fs::copy(dir / "launcher", dir / "other");
}
// The limits of the launcher's archive reader, known before anything is packed.
void game_of_65535_files(const fs::path& dir, const fs::path& out) {
  game_with_executable(dir, out);
  // 65,534 files here and orvale make 65,535, one above the limit. Dividing by 1000 spreads them
  // over folders 0 to 65, with no more than 1000 files in each.
  for (int i = 1; i < 65535; ++i) write_file(dir / "game" / "data" / std::to_string(i / 1000) / std::to_string(i), "");
}
void game_with_a_file_of_2_gib(const fs::path& dir, const fs::path& out) {
  game_with_executable(dir, out);
  write_file(dir / "game" / "data" / "huge.bin", "");
  // Exactly 2,147,483,648 bytes, the first size that is no longer under 2 GiB.
  fs::resize_file(dir / "game" / "data" / "huge.bin", uintmax_t{1} << 31);  // sparse: no disk space
}
// A new game on disk and 1.3.0 as the published one. The cases that use it are about that version,
// the channel or an option, so the URL and digest are mere fillers.
void published_game_1_3(const fs::path& dir, const fs::path& out) {
  game_with_executable(dir, out);
  write_file(out / "latest.json", R"({"game": {"version": "1.3.0", "url": "u", "sha256": "s", "bytes": 1}})");
}
// A Windows launcher as the tool finds it on Linux: it cannot run it, so it reads the stamp.
void windows_launcher(const fs::path& dir, const std::string& stamp) {
  // The stamp lies between other bytes and is closed by a zero byte, like a string constant inside
  // a real program. The file cannot run; it only has to be searched.
  write_file(dir / "launcher" / "Launcher.exe",
             "MZ\x90\0" + std::string(300, '\0') + stamp + std::string(1, '\0') + "rest");
}

// The shared start of the staged-release cases. 1.4.0 is newer than the published 1.3.0, so the
// downgrade rule does not get in the way of the option under test. The space at the end lets an
// option be added directly.
const std::string new_game = "--base-url http://127.0.0.1:1/u --game DIR/game --game-version 1.4.0 ";

// Takes the folders and helpers from MakeRelease and adds the parameter.
class ReleaseMistake : public MakeRelease, public ::testing::WithParamInterface<Mistake> {};

TEST_P(ReleaseMistake, IsRefusedAndNothingIsWritten) {
  // Created before prepare so that the listing at the end has a folder to read, even for a case
  // that publishes nothing.
  fs::create_directories(out);
  GetParam().prepare(dir.path(), out);
  // The empty string stands for "no manifest yet", here and in the two checks at the end.
  const std::string before = fs::exists(out / "latest.json") ? read_file(out / "latest.json") : "";
  std::string arguments = GetParam().arguments;
  // Puts in the real folder for every "DIR". The search starts over each time, so the loop ends
  // only if the folder's own path does not contain that word.
  for (size_t at; (at = arguments.find("DIR")) != std::string::npos;) arguments.replace(at, 3, dir.path().string());
  const std::string build = test::launcher_path().parent_path().string();
  // The folder this build's launcher was linked into, which really is a build folder.
  for (size_t at; (at = arguments.find("BUILD")) != std::string::npos;) arguments.replace(at, 5, build);
  // tool() and not make_release(): the arguments bring their own --base-url, which some cases get
  // wrong on purpose.
  ProgramResult run = tool("--out " + quoted(out) + " " + arguments);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
  EXPECT_EQ(fs::exists(out / "latest.json") ? read_file(out / "latest.json") : "", before);
  // Counts what is in the folder: nothing, or the manifest that was there before. A leftover
  // archive or temporary file would make the number wrong.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), before.empty() ? 0 : 1);
}

// The cases run from what is in the folders, through versions and URLs, to staged-release options.
// Against the published 1.3.0, "v1.3" counts as the same version and "1.3.0-beta1" as an older
// one, so both are refused like a plain downgrade.
INSTANTIATE_TEST_SUITE_P(
    MakeRelease, ReleaseMistake,
    ::testing::Values(
        Mistake{"game_without_its_executable",
                [](const fs::path& dir, const fs::path&) { write_file(dir / "game" / "data" / "pak0.bin", "x"); },
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version 1.2.0",
                "has no orvale or orvale.exe at its top"},
        Mistake{"launcher_without_its_executable",
                [](const fs::path& dir, const fs::path&) { write_file(dir / "launcher" / "readme.txt", "x"); },
                "--base-url http://127.0.0.1:1/u --launcher DIR/launcher --launcher-version 1.0.1",
                "has no Launcher or Launcher.exe at its top"},
        Mistake{"launcher_of_another_version", launcher_copy,
                "--base-url http://127.0.0.1:1/u --launcher DIR/launcher --launcher-version 1.0.2",
                "is launcher " + this_version + ", not 1.0.2"},
        Mistake{"windows_launcher_of_another_version",
                [](const fs::path& dir, const fs::path&) { windows_launcher(dir, "orvale-launcher-version=1.0.1"); },
                "--base-url http://127.0.0.1:1/u --launcher DIR/launcher --launcher-version 1.1.0",
                "is launcher 1.0.1, not 1.1.0"},
        Mistake{"launcher_in_a_build_folder", launcher_in_a_build_folder,
                "--base-url http://127.0.0.1:1/u --launcher DIR/launcher --launcher-version " + this_version,
                "is a build folder (it holds CMakeCache.txt)"},
        Mistake{"launcher_of_this_build", [](const fs::path&, const fs::path&) {},
                "--base-url http://127.0.0.1:1/u --launcher BUILD --launcher-version " + this_version,
                "is a build folder (it holds CMakeCache.txt)"},
        Mistake{"two_launcher_folders_for_one_system", two_linux_launchers,
                "--base-url http://127.0.0.1:1/u --launcher DIR/launcher --launcher DIR/other --launcher-version " +
                    this_version,
                "two launcher folders for linux"},
        Mistake{"game_of_65535_files", game_of_65535_files,
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version 1.2.0",
                "holds 65,535 files: the launcher unpacks at most 65,534"},
        Mistake{"game_with_a_file_of_2_gib", game_with_a_file_of_2_gib,
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version 1.2.0",
                "is 2,147,483,648 bytes: the launcher unpacks files under 2 GiB"},
        Mistake{"launcher_without_a_version",
                [](const fs::path& dir, const fs::path&) { windows_launcher(dir, "no stamp here"); },
                "--base-url http://127.0.0.1:1/u --launcher DIR/launcher --launcher-version 1.0.1",
                "cannot tell the version of"},
        Mistake{"version_latest", game_with_executable,
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version latest", "is not read as written"},
        Mistake{"version_with_a_space", game_with_executable,
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version ' 1.2.0'", "is not read as written"},
        Mistake{"version_with_letters_after_digits", game_with_executable,
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version 1.2rc1", "is not read as written"},
        Mistake{"version_too_big_for_the_launcher", game_with_executable,
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version 1.99999999999",
                "is not read as written"},
        Mistake{"base_url_without_scheme", game_with_executable,
                "--base-url updates.example.org/orvale --game DIR/game --game-version 1.2.0",
                "is not an http:// or https:// URL with a host"},
        Mistake{"base_url_ftp", game_with_executable,
                "--base-url ftp://updates.example.org/orvale --game DIR/game --game-version 1.2.0",
                "is not an http:// or https:// URL with a host"},
        Mistake{"base_url_without_host", game_with_executable,
                "--base-url https:///orvale --game DIR/game --game-version 1.2.0",
                "is not an http:// or https:// URL with a host"},
        Mistake{"downgrade", published_game_1_3, "--base-url http://127.0.0.1:1/u --game DIR/game --game-version 1.2.0",
                "game 1.2.0 is not newer than 1.3.0 in the existing latest.json"},
        Mistake{"same_version_again", published_game_1_3,
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version v1.3",
                "game v1.3 is not newer than 1.3.0"},
        Mistake{"pre_release_of_the_published_version", published_game_1_3,
                "--base-url http://127.0.0.1:1/u --game DIR/game --game-version 1.3.0-beta1",
                "is not newer than 1.3.0"},
        // Staged releases: what a launcher would read otherwise than meant, or could never meet.
        Mistake{"channel_not_a_plain_word", published_game_1_3, new_game + "--channel 'Beta!'",
                "--channel 'Beta!' is not a channel name"},
        Mistake{"channel_that_climbs_out", published_game_1_3, new_game + "--channel ../beta", "is not a channel name"},
        Mistake{"share_above_everyone", published_game_1_3, new_game + "--rollout 100.5",
                "--rollout 100.5 is not a share from 0 to 100"},
        Mistake{"share_below_nobody", published_game_1_3, new_game + "--rollout -1",
                "--rollout -1 is not a share from 0 to 100"},
        Mistake{"share_not_a_number", published_game_1_3, new_game + "--rollout nan", "is not a share from 0 to 100"},
        Mistake{"growth_without_a_share", published_game_1_3, new_game + "--rollout-days 7",
                "--rollout-days needs --rollout"},
        Mistake{"growth_over_forever", published_game_1_3, new_game + "--rollout 5 --rollout-days 4000",
                "is not a number of days above 0 and at most 3650"},
        Mistake{"required_not_a_version", published_game_1_3, new_game + "--required-below next",
                "--required-below 'next' is not a version"},
        Mistake{"required_above_the_release", published_game_1_3, new_game + "--required-below 1.5",
                "--required-below 1.5 is newer than game 1.4.0: no launcher could ever meet it"},
        Mistake{"mirror_over_http", published_game_1_3, new_game + "--mirror http://mirror.example.net/o",
                "--mirror 'http://mirror.example.net/o' is not an https:// URL with a host"},
        Mistake{"mirror_given_twice", published_game_1_3,
                new_game + "--mirror https://m.example.net/o --mirror https://m.example.net/o/",
                "--mirror names one mirror twice"},
        Mistake{"share_of_a_version_not_published", published_game_1_3,
                "--base-url http://127.0.0.1:1/u --game-version 1.2.0 --rollout 50",
                "game 1.2.0 is not published on channel stable (published: 1.3.0)"},
        Mistake{"share_on_a_channel_not_published", published_game_1_3,
                "--base-url http://127.0.0.1:1/u --game-version 1.3.0 --rollout 50 --channel beta",
                "game 1.3.0 is not published on channel beta (published: none)"},
        Mistake{"mirror_without_a_build", published_game_1_3,
                "--base-url http://127.0.0.1:1/u --game-version 1.3.0 --rollout 50 --mirror https://m.example.net",
                "--mirror names where a build's archives are served"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Every staged-release field as the launcher's reader takes it, and a published share changed
// without building again.
TEST_F(MakeRelease, WritesEveryStagedReleaseFieldTheLauncherReads) {
  make_game();
  // The stable release comes first; the beta after it must go under "channels" and leave this
  // entry alone.
  ASSERT_EQ(make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0").exit_code, 0);
  // One mirror is given without a slash at the end and one with it; the URLs expected below have a
  // single slash either way.
  ProgramResult beta = make_release("--game " + quoted(dir / "game") +
                                    " --game-version 1.3.0-beta1 --channel beta --rollout 25 --mirror "
                                    "https://m1.example.net/o --mirror https://m2.example.net/o/");
  ASSERT_EQ(beta.exit_code, 0) << beta.output;
  ::setenv("SOURCE_DATE_EPOCH", "1798761600", 1);
  // The tool inherits SOURCE_DATE_EPOCH, set just above, and uses it as the start of the rollout,
  // so the start can be compared exactly. It is unset again so that later runs go by the clock.
  ProgramResult stable = make_release("--game " + quoted(dir / "game") +
                                      " --game-version 1.3.0 --rollout 10 --rollout-days 7 "
                                      "--required-below 1.2.5");
  ::unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(stable.exit_code, 0) << stable.output;

  nlohmann::json written = manifest();
  // The name of the archive is added to each mirror, in the order given.
  EXPECT_EQ(written["channels"]["beta"]["game"]["mirrors"],
            nlohmann::json(
                {"https://m1.example.net/o/game-1.3.0-beta1.zip", "https://m2.example.net/o/game-1.3.0-beta1.zip"}));
  UpdateManifest read;
  std::string problem;
  std::vector<std::string> set_aside;
  // set_aside collects the parts the reader left out. It has to be empty as well, because the
  // reader can succeed without having taken every field.
  ASSERT_TRUE(read_manifest(read_file(out / "latest.json"), read, problem, &set_aside)) << problem;
  // The first item is looked at only when the check fails, and then there is one.
  EXPECT_TRUE(set_aside.empty()) << set_aside[0];
  ASSERT_TRUE(read.game && read.game->rollout);
  EXPECT_EQ(read.game->version, "1.3.0");
  EXPECT_EQ(read.game->rollout->percent, 10.0);
  // The number given as SOURCE_DATE_EPOCH above.
  EXPECT_EQ(read.game->rollout->start, 1798761600);
  EXPECT_EQ(read.game->rollout->days, 7.0);
  EXPECT_EQ(read.game->required_below, "1.2.5");
  ASSERT_TRUE(read.channels["beta"].game && read.channels["beta"].game->rollout);
  EXPECT_EQ(read.channels["beta"].game->version, "1.3.0-beta1");
  EXPECT_EQ(read.channels["beta"].game->rollout->percent, 25.0);

  // Raised, then stopped: the archive and the rest of the entry stay as published.
  const nlohmann::json before = manifest()["game"];
  // No --game: the version names the published entry, and its share is changed without packing
  // anything.
  ProgramResult raised = make_release("--game-version 1.3.0 --rollout 50");
  ASSERT_EQ(raised.exit_code, 0) << raised.output;
  nlohmann::json after = manifest()["game"];
  // The new share replaces the whole rollout: the start and the 7 days of the earlier one are
  // gone, as --rollout-days was not given again.
  EXPECT_EQ(after["rollout"], nlohmann::json({{"percent", 50}}));
  // Taken out on both sides so that everything else in the entry can be compared at once.
  after.erase("rollout");
  nlohmann::json expected = before;
  expected.erase("rollout");
  EXPECT_EQ(after, expected);
  // A stopped rollout stays in the manifest as 0 percent; the field is not dropped.
  ASSERT_EQ(make_release("--game-version 1.3.0-beta1 --channel beta --rollout 0").exit_code, 0);
  EXPECT_EQ(manifest()["channels"]["beta"]["game"]["rollout"], nlohmann::json({{"percent", 0}}));
  // The change on the beta channel must not reach the stable share of 50 set before.
  EXPECT_EQ(manifest()["game"]["rollout"], nlohmann::json({{"percent", 50}}));
}

// Longer than one shell argument may be: the command goes through a script of its own.
TEST_F(MakeRelease, TenThousandMirrorsAreRefusedAndNothingIsWritten) {
  make_game();
  std::string command = test::make_release_command() + " --out " + quoted(out) +
                        " --base-url http://127.0.0.1:1/u --game " + quoted(dir / "game") + " --game-version 1.0";
  // Each mirror adds about 37 characters, some 369,000 in all, while Linux takes at most 128 KiB
  // in a single argument. "sh -c" would get the command as one such argument; in a script, every
  // mirror is an argument of its own.
  for (int i = 0; i < 10000; ++i) command += " --mirror https://m" + std::to_string(i) + ".example.net/o";
  write_file(dir / "release.sh", command + "\n");
  ProgramResult run = shell("sh " + quoted(dir / "release.sh"));
  // The output may repeat the very long command line, so a failure shows just its beginning.
  EXPECT_EQ(run.exit_code, 1) << run.output.substr(0, 400);
  EXPECT_NE(run.output.find("10,000 mirrors given: at most 16"), std::string::npos) << run.output.substr(0, 400);
  // The count is refused before even the folder is created.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(MakeRelease, AcceptsWhatTheLauncherReadsAsWrittenAndADowngradeOnRequest) {
  make_game();
  // The order matters: each version is compared with the one published just before it and has to
  // be newer. 1.4.0-beta1 is above v1.3.0 and below 1.4.0.
  for (const std::string version : {"1.2", "v1.3.0", "1.4.0-beta1", "1.4.0", "2"}) {
    ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version " + version);
    EXPECT_EQ(run.exit_code, 0) << version << "\n" << run.output;
  }
  // With 2 published, 1.0.0 is refused; the same command passes below once --allow-downgrade is
  // added.
  EXPECT_EQ(make_release("--game " + quoted(dir / "game") + " --game-version 1.0.0").exit_code, 1);
  ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version 1.0.0 --allow-downgrade");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(manifest()["game"]["version"], "1.0.0");
  // The launcher has a version line of its own: 1.0.7 is its first release here, and the game's
  // version plays no part.
  windows_launcher(dir.path(), "orvale-launcher-version=1.0.7");
  run = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version 1.0.7");
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

// Launcher archives differ by system: each gets its own entry under "launchers", and "launcher",
// which older launchers read alone, names the Windows build while there is one.
TEST_F(MakeRelease, EachSystemsLauncherHasAnEntryOfItsOwn) {
  launcher_copy(dir.path(), out);
  // Frees the name "launcher", where windows_launcher() is about to write its Launcher.exe;
  // otherwise one folder would hold both.
  fs::rename(dir / "launcher", dir / "linux");
  windows_launcher(dir.path(), "orvale-launcher-version=" + this_version);
  // Two folders but one version: it has to be right for both launchers.
  ProgramResult run = make_release("--launcher " + quoted(dir / "linux") + " --launcher " + quoted(dir / "launcher") +
                                   " --launcher-version " + this_version);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string linux_zip = "launcher-" + this_version + "-linux.zip";
  const std::string windows_zip = "launcher-" + this_version + "-windows.zip";
  EXPECT_EQ(manifest()["launchers"]["linux"]["url"], "http://127.0.0.1:1/orvale/updates/" + linux_zip);
  EXPECT_EQ(manifest()["launchers"]["linux"]["sha256"], platform::sha256_file(out / linux_zip));
  EXPECT_EQ(manifest()["launchers"]["windows"]["url"], "http://127.0.0.1:1/orvale/updates/" + windows_zip);
  // With both systems present, the single entry is a full copy of the Windows one.
  EXPECT_EQ(manifest()["launcher"], manifest()["launchers"]["windows"]);
  // zipinfo -1 prints bare names, one to a line, so this is the complete content: a single file at
  // the top, without a folder.
  EXPECT_EQ(shell("zipinfo -1 " + quoted(out / linux_zip)).output, "Launcher\n");
  EXPECT_EQ(shell("zipinfo -1 " + quoted(out / windows_zip)).output, "Launcher.exe\n");

  // A newer Windows build alone: the Linux entry stays.
  windows_launcher(dir.path(), "orvale-launcher-version=9.0.0");
  // Only the Windows folder is given, with the stamp just rewritten to 9.0.0, so the Linux entry
  // must be carried over from the published manifest.
  run = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version 9.0.0");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("launcher " + this_version + " (linux): kept from the existing latest.json"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(manifest()["launchers"]["linux"]["url"], "http://127.0.0.1:1/orvale/updates/" + linux_zip);
  EXPECT_EQ(manifest()["launchers"]["windows"]["version"], "9.0.0");
  // The single entry moves along with the Windows build.
  EXPECT_EQ(manifest()["launcher"]["version"], "9.0.0");

  // Each system's launcher is compared with its own published one.
  run = make_release("--launcher " + quoted(dir / "linux") + " --launcher-version " + this_version);
  // Linux still has this_version published, so offering it again is no step up, whatever the
  // Windows build has reached.
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("launcher " + this_version + " is not newer than " + this_version), std::string::npos)
      << run.output;
}

TEST_F(MakeRelease, ALauncherEntryOfAnOlderToolIsReplacedWithAWarning) {
  fs::create_directories(out);
  // A manifest without "launchers": nothing in it says which system the 0.9.0 entry is for.
  write_file(out / "latest.json", R"({"launcher": {"version": "0.9.0", "url": "u", "sha256": "s", "bytes": 1}})");
  launcher_copy(dir.path(), out);
  ProgramResult run = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version " + this_version);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // With only a Linux build at hand, the single entry becomes that one, and the maintainer has to
  // know which launchers are affected.
  EXPECT_NE(run.output.find("warning: older launchers, which read only \"launcher\", are now offered the linux build "
                            "instead of launcher 0.9.0"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(manifest()["launcher"], manifest()["launchers"]["linux"]);
}

// The most files the launcher unpacks from one archive: published, and unpacked by its own reader.
TEST_F(MakeRelease, TheLargestFolderItPublishesIsOneTheLauncherUnpacks) {
  game_of_65535_files(dir.path(), out);
  // Removes one of the numbered files (1000 / 1000 gives folder 1), which leaves 65,534, exactly
  // the limit.
  fs::remove(dir / "game" / "data" / "1" / "1000");
  ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("(65534 files, "), std::string::npos) << run.output;
  // Only the last line of what may be a long printout is kept. The exit code is that of tail, so
  // the "ok" is what counts.
  ProgramResult unzip = shell(quoted(test::devtool_path()) + " unzip " + quoted(out / "game-1.2.0.zip") + " " +
                              quoted(dir / "unpacked") + " | tail -n 1");
  EXPECT_EQ(unzip.output, "ok\n");
}

// A launcher that runs here is asked with --version, in a copy of its own: a stand-in built by the
// system compiler, without a version stamp, that also leaves a file wherever it runs.
TEST_F(MakeRelease, ANativeLauncherIsAskedForItsVersionInAFolderOfItsOwn) {
  fs::create_directories(dir / "launcher");
  // It creates the file "ran-here" in its current folder on every start, and prints a version only
  // when --version is the single argument.
  write_file(dir / "stand-in.c",
             "#include <stdio.h>\n#include <string.h>\nint main(int c, char** v) {\n"
             "  fclose(fopen(\"ran-here\", \"w\"));\n"
             "  if (c == 2 && !strcmp(v[1], \"--version\")) puts(\"Orvale Recomp launcher 2.0.0\");\n  return 0;\n}\n");
  ASSERT_EQ(shell("cc -o " + quoted(dir / "launcher" / "Launcher") + " " + quoted(dir / "stand-in.c")).exit_code, 0);
  ProgramResult refused = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version 2.0.1");
  EXPECT_EQ(refused.exit_code, 1) << refused.output;
  // The version in the message can only have come from running the program, as it has no stamp to
  // read.
  EXPECT_NE(refused.output.find("is launcher 2.0.0, not 2.0.1"), std::string::npos) << refused.output;
  ProgramResult run = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version 2.0.0");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Had it been run in the folder being published, the stray file would be here and could have
  // gone into the archive.
  EXPECT_FALSE(fs::exists(dir / "launcher" / "ran-here"));
  EXPECT_EQ(manifest()["launcher"]["version"], "2.0.0");
}

// A dry run prints exactly the manifest that the real run then writes, and writes nothing.
TEST_F(MakeRelease, ADryRunPrintsTheManifestAndWritesNothing) {
  make_game();
  write_file(dir / "changes", "# 1.2.0\n- Faster\n");
  // Shared by both runs, so that --dry-run is the only difference between them.
  const std::string arguments =
      "--game " + quoted(dir / "game") + " --game-version 1.2.0 --changelog " + quoted(dir / "changes");
  // Both runs get the same SOURCE_DATE_EPOCH, as the serial is taken from the time and would
  // otherwise differ.
  ProgramResult dry = shell("SOURCE_DATE_EPOCH=1700000000 " + test::make_release_command() + " --out " + quoted(out) +
                            " --base-url http://127.0.0.1:1/orvale/updates/ --dry-run " + arguments);
  ASSERT_EQ(dry.exit_code, 0) << dry.output;
  // Not even the folder may be created.
  EXPECT_FALSE(fs::exists(out));
  // The tool prints other lines first; the manifest starts at the first brace that ends its line.
  // It must also be the last thing printed, because the parser refuses text after the document.
  const size_t json_start = dry.output.find("{\n");
  ASSERT_NE(json_start, std::string::npos) << dry.output;
  ProgramResult real = shell("SOURCE_DATE_EPOCH=1700000000 " + test::make_release_command() + " --out " + quoted(out) +
                             " --base-url http://127.0.0.1:1/orvale/updates/ " + arguments);
  ASSERT_EQ(real.exit_code, 0) << real.output;
  EXPECT_EQ(nlohmann::json::parse(dry.output.substr(json_start)), manifest());
}

// The tool's keys and signatures in minisign's formats, checked by the real minisign.
TEST_F(MakeRelease, SignsWithANewKeyAndMinisignVerifiesIt) {
  ProgramResult made = tool("--new-key " + quoted(dir / "keys"));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // The new public key is shown as the build option that puts it into a launcher.
  EXPECT_NE(made.output.find("-DORVALE_UPDATE_PUBLIC_KEY=RW"), std::string::npos) << made.output;
  // Mode 0600: the secret key can be read and written by its owner and nobody else.
  EXPECT_EQ(fs::status(dir / "keys" / "orvale-update.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The second run must refuse: replacing the key would lose the one that launchers may already
  // rely on.
  EXPECT_EQ(tool("--new-key " + quoted(dir / "keys")).exit_code, 1) << "an existing key was overwritten";

  make_game();
  ProgramResult run = make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0 --sign " +
                                   quoted(dir / "keys" / "orvale-update.key"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("not signed"), std::string::npos) << run.output;
  ProgramResult verified =
      shell("minisign -V -p " + quoted(dir / "keys" / "orvale-update.pub") + " -m " + quoted(out / "latest.json"));
  EXPECT_EQ(verified.exit_code, 0) << verified.output;
  // Part of the trusted comment, which minisign signs along with the file: it names the file, and
  // "hashed" says that a digest of it was signed.
  EXPECT_NE(verified.output.find("file:latest.json\thashed"), std::string::npos) << verified.output;
  // The name under which the signature is prepared; it must not be left behind.
  EXPECT_FALSE(fs::exists(out / "latest.json.minisig.partial"));

  // Unsigned again: a warning, and the old signature is gone rather than left to contradict it.
  run = make_release("--game " + quoted(dir / "game") + " --game-version 1.3.0");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("warning: latest.json is not signed"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(out / "latest.json.minisig"));

  // A key it cannot read is refused before anything is written.
  write_file(dir / "not-a-key", "hello\n");
  // minisign asks for the new password twice, hence two lines on its standard input. The doubled
  // backslashes leave the line ends for printf to make.
  ASSERT_EQ(shell("printf 'pw\\npw\\n' | minisign -G -p " + quoted(dir / "locked.pub") + " -s " + quoted(dir / "locked.key"))
                .exit_code,
            0);
  run = make_release("--game " + quoted(dir / "game") + " --game-version 1.4.0 --sign " + quoted(dir / "not-a-key"));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("is not a minisign secret key"), std::string::npos) << run.output;
  // Still the version of the run before, and below, no archive of the refused one.
  EXPECT_EQ(manifest()["game"]["version"], "1.3.0");
  EXPECT_FALSE(fs::exists(out / "game-1.4.0.zip"));

  // A password-protected key goes to minisign, which reads the password (here from standard input).
  run = shell("printf 'wrong\\n' | " + test::make_release_command() + " --out " + quoted(out) +
              " --base-url http://127.0.0.1:1/u --game " + quoted(dir / "game") + " --game-version 1.4.0 --sign " +
              quoted(dir / "locked.key"));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  // A wrong password comes to light during the signing, later than the unreadable key above, but
  // the published manifest must survive it just the same.
  EXPECT_NE(run.output.find("signing failed: "), std::string::npos) << run.output;
  EXPECT_EQ(manifest()["game"]["version"], "1.3.0");
  // The same command with the right password goes through, so it was the password that stopped the
  // run before.
  run = shell("printf 'pw\\n' | " + test::make_release_command() + " --out " + quoted(out) +
              " --base-url http://127.0.0.1:1/u --game " + quoted(dir / "game") + " --game-version 1.4.0 --sign " +
              quoted(dir / "locked.key"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Checked with the public half of the locked key, not with the one used at the start of the
  // test.
  verified = shell("minisign -V -p " + quoted(dir / "locked.pub") + " -m " + quoted(out / "latest.json"));
  EXPECT_EQ(verified.exit_code, 0) << verified.output;
  EXPECT_NE(verified.output.find("file:latest.json\thashed"), std::string::npos) << verified.output;
  // The new manifest is prepared under this name; after success nothing of it may remain.
  EXPECT_FALSE(fs::exists(out / "latest.json.new"));
}

// Signing fails after the checks (a key whose checksum is broken): the published manifest and its
// signature stay the matching pair they were.
TEST_F(MakeRelease, AFailedSigningLeavesThePublishedPairAsItWas) {
  ASSERT_EQ(tool("--new-key " + quoted(dir / "keys")).exit_code, 0);
  make_game();
  ASSERT_EQ(make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0 --sign " +
                         quoted(dir / "keys" / "orvale-update.key"))
                .exit_code,
            0);
  // Decodes the second line of the key file, flips one bit inside and encodes it again. The file
  // still looks like a secret key and passes the early check, so the damage is found while
  // signing.
  ASSERT_EQ(shell("python3 -c 'import base64,sys; l=open(sys.argv[1],\"rb\").read().splitlines(); "
                  "r=bytearray(base64.b64decode(l[1])); r[100]^=1; "
                  "open(sys.argv[2],\"wb\").write(l[0]+b\"\\n\"+base64.b64encode(r)+b\"\\n\")' " +
                  quoted(dir / "keys" / "orvale-update.key") + " " + quoted(dir / "damaged.key"))
                .exit_code,
            0);
  ProgramResult run =
      make_release("--game " + quoted(dir / "game") + " --game-version 1.3.0 --sign " + quoted(dir / "damaged.key"));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("signing failed: the secret key is damaged"), std::string::npos) << run.output;
  // The release that failed was 1.3.0; players must still see 1.2.0.
  EXPECT_EQ(manifest()["game"]["version"], "1.2.0");
  EXPECT_FALSE(fs::exists(out / "latest.json.new"));
  // The old signature still fits the manifest, which shows that neither file was replaced without
  // the other.
  ProgramResult verified =
      shell("minisign -V -p " + quoted(dir / "keys" / "orvale-update.pub") + " -m " + quoted(out / "latest.json"));
  EXPECT_EQ(verified.exit_code, 0) << verified.output;
}

// ---- --sign and the launcher it publishes: the launcher must check the signatures of that key.

const fs::path test_keys = ORVALE_TEST_KEYS;

// One launcher, one signing key and what should come of the pair.
struct SignedLauncherCase {
  const char* name;
  // Fills the folder it is given, which the test then passes as --launcher.
  void (*launcher)(const fs::path& folder);
  const char* key;        // in tests/update/keys
  const char* extra;      // more arguments
  const char* complaint;  // in the refusal or the warning; "" when it is published without a word
  // True together with a complaint means that the release goes out with a warning.
  bool published;
};

void PrintTo(const SignedLauncherCase& c, std::ostream* out) { *out << c.name; }

// Puts the launcher in under the name the tool looks for, replacing one that is already there.
void copy_launcher(const fs::path& from, const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(from, folder / "Launcher", fs::copy_options::overwrite_existing);
}

// A Windows launcher as the tool finds it on Linux, with the stamps a build gives it.
void windows_launcher_with_keys(const fs::path& folder, const std::string& key_stamp) {
  fs::create_directories(folder);
  // Two stamps, version and keys, each closed by a zero byte so that the one does not run into the
  // other. The version is always right; the key stamp is what the cases vary.
  write_file(folder / "Launcher.exe", "MZ\x90\0" + std::string(300, '\0') + "orvale-launcher-version=" + this_version +
                                          std::string(1, '\0') + key_stamp + std::string(1, '\0'));
}

// The folders and helpers of MakeRelease, run once for each launcher and key.
class SignedLauncher : public MakeRelease, public ::testing::WithParamInterface<SignedLauncherCase> {};

// A launcher without the key would turn the signature check off for every player at its
// self-update; one with other keys would refuse the next manifest. Both are refused before
// anything is written, unless the maintainer insists.
TEST_P(SignedLauncher, IsPublishedOnlyWhenItTrustsTheSigningKey) {
  GetParam().launcher(dir / "launcher");
  // The extra arguments are added as plain text; an empty string adds nothing.
  ProgramResult run = make_release("--launcher " + quoted(dir / "launcher") + " --launcher-version " + this_version +
                                   " --sign " + quoted(test_keys / GetParam().key) + " " + GetParam().extra);
  EXPECT_EQ(run.exit_code, GetParam().published ? 0 : 1) << run.output;
  // Together with the exit code and the archive below: a release is published whole or not at all.
  EXPECT_EQ(fs::exists(out / "latest.json"), GetParam().published);
  // launcher-VERSION-linux.zip or -windows.zip: one system's build.
  EXPECT_EQ(fs::exists(out / ("launcher-" + this_version + "-linux.zip")) ||
                fs::exists(out / ("launcher-" + this_version + "-windows.zip")),
            GetParam().published);
  // An empty complaint means that the tool must not warn about anything, not just that no text is
  // compared.
  if (*GetParam().complaint == '\0') {
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
  } else {
    EXPECT_NE(run.output.find(GetParam().complaint), std::string::npos) << run.output;
    // The same complaint can come as a refusal or as a warning; the word in front tells them
    // apart.
    EXPECT_NE(run.output.find(GetParam().published ? "warning: " : "make-release: "), std::string::npos) << run.output;
  }
  if (GetParam().published) {
    // The public key has the same name with another ending: "test-update.key" is cut at its last
    // dot and becomes "test-update.pub".
    const std::string key = GetParam().key;
    ProgramResult verified = shell("minisign -V -p " + quoted(test_keys / (key.substr(0, key.rfind('.')) + ".pub")) +
                                   " -m " + quoted(out / "latest.json"));
    EXPECT_EQ(verified.exit_code, 0) << verified.output;
  }
}

// The launchers with keys are real builds for Linux and stamped dummies for Windows, so both ways
// of finding out the keys are covered. The last case repeats the first with the option that turns
// the refusal into a warning.
INSTANTIATE_TEST_SUITE_P(
    MakeRelease, SignedLauncher,
    ::testing::Values(
        SignedLauncherCase{"keyless", [](const fs::path& f) { copy_launcher(test::launcher_path(), f); },
                           "test-update.key", "",
                           "checks no signatures: after its self-update every player's launcher would accept any "
                           "manifest",
                           false},
        SignedLauncherCase{"another_key", [](const fs::path& f) { copy_launcher(ORVALE_KEYED_LAUNCHER_PATH, f); },
                           "test-next.key", "",
                           "trusts update key DB41B8B78B233FB2, not 624A0889B657E621 that signs this release", false},
        SignedLauncherCase{"its_key", [](const fs::path& f) { copy_launcher(ORVALE_KEYED_LAUNCHER_PATH, f); },
                           "test-update.key", "", "", true},
        SignedLauncherCase{"both_keys_signed_with_the_new_one",
                           [](const fs::path& f) { copy_launcher(ORVALE_TWO_KEY_LAUNCHER_PATH, f); }, "test-next.key",
                           "", "", true},
        SignedLauncherCase{"windows_keyless",
                           [](const fs::path& f) { windows_launcher_with_keys(f, "orvale-launcher-update-keys="); },
                           "test-update.key", "", "checks no signatures", false},
        SignedLauncherCase{"windows_its_key",
                           [](const fs::path& f) {
                             // The signing key is the second in the stamp, so the tool has to look
                             // through the whole list. The ids are separated by commas.
                             windows_launcher_with_keys(
                                 f, "orvale-launcher-update-keys=624A0889B657E621,DB41B8B78B233FB2");
                           },
                           "test-update.key", "", "", true},
        SignedLauncherCase{"windows_without_a_key_stamp",
                           [](const fs::path& f) { windows_launcher_with_keys(f, "no stamp"); }, "test-update.key", "",
                           "names no update keys", false},
        SignedLauncherCase{"keyless_allowed", [](const fs::path& f) { copy_launcher(test::launcher_path(), f); },
                           "test-update.key", "--allow-unsigned-launcher", "checks no signatures", true}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A password-protected key shows its id only in what it signs: the launcher is checked against the
// new signature before the pair is published.
TEST_F(MakeRelease, APasswordProtectedKeyIsCheckedAgainstTheLauncherBeforePublishing) {
  make_game();
  // A good pair is published first, so there is something that the refused release could damage.
  ASSERT_EQ(make_release("--game " + quoted(dir / "game") + " --game-version 1.2.0 --sign " +
                         quoted(test_keys / "test-update.key"))
                .exit_code,
            0);
  // Kept byte for byte, as parsing would hide a manifest that was merely written anew.
  const std::string manifest_before = read_file(out / "latest.json"),
                    signature_before = read_file(out / "latest.json.minisig");
  ASSERT_EQ(shell("printf 'pw\\npw\\n' | minisign -G -p " + quoted(dir / "locked.pub") + " -s " +
                  quoted(dir / "locked.key"))
                .exit_code,
            0);
  // This launcher trusts test-update.key and knows nothing of the locked key made above.
  copy_launcher(ORVALE_KEYED_LAUNCHER_PATH, dir / "launcher");
  // The password is right, so the signing itself works. What must stop the release is the
  // comparison of the key in that signature with the launcher's.
  ProgramResult run = shell("printf 'pw\\n' | " + test::make_release_command() + " --out " + quoted(out) +
                            " --base-url http://127.0.0.1:1/u --launcher " + quoted(dir / "launcher") +
                            " --launcher-version " + this_version + " --sign " + quoted(dir / "locked.key"));
  EXPECT_EQ(run.exit_code, 1) << run.output;
  // The expected text stops after "not" because the locked key is new in each run and so is its
  // id.
  EXPECT_NE(run.output.find("trusts update key DB41B8B78B233FB2, not "), std::string::npos) << run.output;
  EXPECT_EQ(read_file(out / "latest.json"), manifest_before);
  EXPECT_EQ(read_file(out / "latest.json.minisig"), signature_before);
  // By the time of the refusal both new files had been prepared under temporary names; they have
  // to be cleared away.
  EXPECT_FALSE(fs::exists(out / "latest.json.new"));
  EXPECT_FALSE(fs::exists(out / "latest.json.minisig.partial"));
}

// What the signature also vouches for: the changelog by its digest, a serial that only rises, and
// on request a time after which launchers with a key refuse the manifest.
TEST_F(MakeRelease, TheManifestNamesTheChangelogDigestASerialThatRisesAndAnExpiry) {
  make_game();
  write_file(dir / "changes", "# 1.2.0\n- Faster\n");
  // Runs the tool at a chosen time. An empty epoch leaves SOURCE_DATE_EPOCH out, so the tool goes
  // by the clock.
  auto release = [&](const std::string& epoch, const std::string& arguments) {
    return shell((epoch.empty() ? std::string() : "SOURCE_DATE_EPOCH=" + epoch + " ") + test::make_release_command() +
                 " --out " + quoted(out) + " --base-url http://127.0.0.1:1/orvale/updates/ " + arguments);
  };
  ProgramResult run = release("1700000000", "--game " + quoted(dir / "game") + " --game-version 1.2.0 --changelog " +
                                                quoted(dir / "changes"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(manifest()["changelog_sha256"], platform::sha256_file(out / "changelog.json"));
  // The serial is the time of the release in seconds, here the one given.
  EXPECT_EQ(manifest()["serial"], 1700000000u);
  EXPECT_FALSE(manifest().contains("expires"));

  // Higher than the published one even when the time says otherwise.
  ASSERT_EQ(release("1700000000", "--game " + quoted(dir / "game") + " --game-version 1.3.0").exit_code, 0);
  // The time is the same as before, so the serial becomes the published one plus 1: 1700000000 is
  // followed by 1700000001.
  EXPECT_EQ(manifest()["serial"], 1700000001u);
  // No changelog was given this time; its address and digest were carried over together.
  EXPECT_EQ(manifest()["changelog_sha256"], platform::sha256_file(out / "changelog.json")) << "kept with its URL";

  // A changelog published elsewhere has no digest here.
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  // Changes the changelog's address and nothing else. The digest of the old one must go, since it
  // would not match a file from another place.
  run = release("", "--changelog-url https://elsewhere.example/changes.json --sign " +
                        quoted(test_keys / "test-update.key"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(manifest().contains("changelog_sha256"));
  EXPECT_NE(run.output.find("warning: the changelog at --changelog-url has no digest"), std::string::npos)
      << run.output;
  // The clock is far ahead of the serial published before, so the serial jumps to the current
  // time.
  EXPECT_GE(manifest()["serial"].get<uint64_t>(), now) << "the time in seconds, without SOURCE_DATE_EPOCH";

  // --sign alone signs the published manifest again: a new serial, a new expiry.
  const uint64_t before = manifest()["serial"].get<uint64_t>();
  run = release("", "--sign " + quoted(test_keys / "test-update.key") + " --expires-in 30");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Taken after the run, while now was taken before it: the expiry must lie between the two, each
  // moved on by 30 days of 86,400 seconds.
  const uint64_t after = static_cast<uint64_t>(std::time(nullptr));
  // Must hold even when both runs fall into the same second.
  EXPECT_GT(manifest()["serial"].get<uint64_t>(), before);
  // The entries themselves are unchanged by signing again.
  EXPECT_EQ(manifest()["game"]["version"], "1.3.0");
  UpdateManifest read;
  std::string problem;
  ASSERT_TRUE(read_manifest(read_file(out / "latest.json"), read, problem)) << problem;
  ASSERT_TRUE(read.expires_at.has_value());
  EXPECT_GE(static_cast<uint64_t>(*read.expires_at), now + 30 * 86400);
  EXPECT_LE(static_cast<uint64_t>(*read.expires_at), after + 30 * 86400);
  ProgramResult verified = shell("minisign -V -p " + quoted(test_keys / "test-update.pub") + " -m " +
                                 quoted(out / "latest.json"));
  // The signature was renewed with the manifest; the old one would not fit the new serial and
  // expiry.
  EXPECT_EQ(verified.exit_code, 0) << verified.output;

  // Signed again without --expires-in: no expiry, and a note that the last one had one.
  run = release("", "--sign " + quoted(test_keys / "test-update.key"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(manifest().contains("expires"));
  EXPECT_NE(run.output.find("note: the published manifest had an expiry"), std::string::npos) << run.output;
  // An expiry of 0 days is wrong use and gives 2, unlike the 1 for a release that is refused.
  EXPECT_EQ(release("", "--expires-in 0 --sign " + quoted(test_keys / "test-update.key")).exit_code, 2);
  // A folder of its own, in which nothing was ever published.
  EXPECT_EQ(tool("--out " + quoted(dir / "empty") + " --base-url http://127.0.0.1:1/u --sign " +
                 quoted(test_keys / "test-update.key"))
                .exit_code,
            1)
      << "nothing published to sign again";
}

// One input format and the entries it should become.
struct ChangelogCase {
  const char* name;
  const char* input;
  // JSON text; it is parsed before comparing, so spacing and the order of keys do not matter.
  const char* entries;  // expected "entries" of changelog.json
};

void PrintTo(const ChangelogCase& c, std::ostream* out) { *out << c.name; }

// Runs the MakeRelease fixture once for each input format.
class ChangelogInput : public MakeRelease, public ::testing::WithParamInterface<ChangelogCase> {};

TEST_P(ChangelogInput, BecomesTheChangelogDocument) {
  write_file(dir / "changes", GetParam().input);
  // A changelog can be released by itself, with neither a game nor a launcher.
  ProgramResult run = make_release("--changelog " + quoted(dir / "changes"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(nlohmann::json::parse(read_file(out / "changelog.json"))["entries"],
            nlohmann::json::parse(GetParam().entries));
  EXPECT_EQ(manifest()["changelog_url"], "http://127.0.0.1:1/orvale/updates/changelog.json");
}

// In plain text a heading starts an entry, a date in brackets is split off, and both "-" and "*"
// begin a note; a missing date becomes an empty string. JSON entries keep the fields they came
// with, and a bare list is put under "entries".
INSTANTIATE_TEST_SUITE_P(
    MakeRelease, ChangelogInput,
    ::testing::Values(
        ChangelogCase{"text", "# 1.2.0 (2025-01-02)\n- Fixed a crash\n* Faster start\n\n# 1.1.0\n- First build\n",
                      R"([{"title": "1.2.0", "date": "2025-01-02", "notes": ["Fixed a crash", "Faster start"]},
                          {"title": "1.1.0", "date": "", "notes": ["First build"]}])"},
        ChangelogCase{"json_document", R"({"entries": [{"title": "A", "notes": ["n"]}]})",
                      R"([{"title": "A", "notes": ["n"]}])"},
        ChangelogCase{"json_list", R"([{"title": "A", "date": "today"}])", R"([{"title": "A", "date": "today"}])"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(MakeRelease, RejectsAChangelogItCannotRead) {
  // In turn: a note with no entry to belong to, text that is neither heading nor note, an entry
  // without a title, a note that is a number, and broken JSON.
  for (const std::string input : {"- a note before any heading\n", "free text\n", R"([{"date": "no title"}])",
                                  "{\"entries\": [{\"title\": \"A\", \"notes\": [1]}]}", "{broken"}) {
    write_file(dir / "changes", input);
    ProgramResult run = make_release("--changelog " + quoted(dir / "changes"));
    EXPECT_EQ(run.exit_code, 1) << input << run.output;
  }
  // Looked at after all five, so none of them may have left a changelog behind.
  EXPECT_FALSE(fs::exists(out / "changelog.json"));
}

// The launcher's own check reads what the tool wrote.
TEST_F(MakeRelease, TheLaunchersCheckReadsItsManifestAndChangelog) {
  test::TestServer server;
  // Serves the folder above the published one, so that the URL path /orvale/updates leads to out.
  ASSERT_TRUE(server.start(dir / "site"));
  write_file(dir / "game" / "orvale", "game");
  write_file(dir / "changes", "# 1.2.0 (2025-01-02)\n- Fixed a crash\n\n# 1.1.0\n- First build\n");
  // The server has to be running by now: its address goes into the manifest, and the launcher
  // fetches the changelog from there.
  const std::string base = server.http_url("/orvale/updates");
  ASSERT_EQ(tool("--out " + quoted(out) + " --base-url " + base + " --game " + quoted(dir / "game") +
                 " --game-version 1.2.0 --changelog " + quoted(dir / "changes"))
                .exit_code,
            0);
  fs::create_directories(dir / "launcher");
  // The launcher runs from a copy in a folder of its own and not from the build folder.
  fs::copy_file(test::launcher_path(), dir / "launcher" / "Launcher");
  ProgramResult run = shell(quoted(dir / "launcher" / "Launcher") + " --check --update-url=" + base + "/latest.json");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // A released game and no launcher entry, which shows as a dash.
  EXPECT_NE(run.output.find("  manifest: launcher -, game 1.2.0\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("  changelog entries: 2\n"), std::string::npos) << run.output;
}

// The digest the update run compares, printed by the maintainer tool; sha256sum is the oracle.
TEST(DevtoolSha256, PrintsTheDigestAtEveryReadBoundary) {
  test::TempDir dir;
  // Nothing at all, a few bytes, one byte either side of 65,536 and that size itself, and three
  // times that plus one: the places where reading in blocks could lose or repeat bytes.
  for (size_t size : {size_t{0}, size_t{3}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3 * 65536 + 1}}) {
    std::string bytes(size, '\0');
    // The size is part of the pattern, so the files differ from their first bytes on and not just
    // in length.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + size);
    const fs::path file = dir / ("data-" + std::to_string(size));
    write_file(file, bytes);
    ProgramResult ours = shell(quoted(test::devtool_path()) + " sha256 " + quoted(file));
    // sha256sum prints the digest and then the file name; cut keeps the digest and the line end.
    ProgramResult oracle = shell("sha256sum " + quoted(file) + " | cut -d' ' -f1");
    EXPECT_EQ(ours.exit_code, 0);
    EXPECT_EQ(ours.output, oracle.output) << size;
    // 64 hex digits and the line end. It also catches the case where both programs print nothing
    // and would agree.
    EXPECT_EQ(ours.output.size(), 65u);
  }
  ProgramResult missing = shell(quoted(test::devtool_path()) + " sha256 " + quoted(dir / "missing"));
  EXPECT_NE(missing.exit_code, 0);
  // Without a file name the tool has to fail too, rather than print a digest of nothing.
  EXPECT_NE(shell(quoted(test::devtool_path()) + " sha256").exit_code, 0);
}

}  // namespace
}  // namespace orvale
