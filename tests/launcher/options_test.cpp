// The command-line grammar and the paths derived from the executable's location.
#include <gtest/gtest.h>

#include <climits>

#include "launcher/options.h"
#include "launcher/paths.h"
#include "platform/names.h"

namespace orvale::test {
namespace {

// Taking the vector by value lets each test write its arguments as a braced list. The list starts
// with the first real argument, not the program name.
LauncherOptions parse(std::vector<NativeString> arguments) { return parse_command_line(arguments); }

TEST(CommandLine, NoArgumentsGiveTheDefaults) {
  LauncherOptions options = parse({});
  EXPECT_FALSE(options.smoke_test);
  EXPECT_FALSE(options.check_requested);
  EXPECT_FALSE(options.update_requested);
  EXPECT_FALSE(options.started_after_update);
  EXPECT_FALSE(options.headless());
  EXPECT_EQ(options.update_url, default_manifest_url);
  EXPECT_TRUE(options.screenshot_path.empty());
  EXPECT_EQ(options.start_tab, 0);
  // An absent channel differs from an empty one: "--channel=" gives a value that holds "".
  EXPECT_FALSE(options.channel);
}

// Kept as given: whether it names a channel is judged where it is used, with a line in the log.
TEST(CommandLine, ChannelIsTheTextAfterTheEqualsSign) {
  EXPECT_EQ(parse({"--channel=beta"}).channel, "beta");
  EXPECT_EQ(parse({"--channel="}).channel, "");
  EXPECT_EQ(parse({"--channel=Not A Word"}).channel, "Not A Word");
  EXPECT_EQ(parse({"--channel=beta", "--channel=stable"}).channel, "stable");
  // Near misses: no equals sign, another case, one dash, and a longer name. Each is set aside as
  // unknown and leaves the channel unset.
  for (const char* argument : {"--channel", "--Channel=beta", "-channel=beta", "--channels=beta"}) {
    EXPECT_FALSE(parse({argument}).channel) << argument;
    EXPECT_EQ(parse({argument}).ignored_arguments.size(), 1u) << argument;
  }
}

TEST(CommandLine, FlagsAndWhichRunTheyAskFor) {
  LauncherOptions smoke_and_check = parse({"--smoke-test", "--check"});
  EXPECT_TRUE(smoke_and_check.smoke_test);
  EXPECT_TRUE(smoke_and_check.check_requested);
  EXPECT_TRUE(smoke_and_check.headless());  // the headless check wins over the smoke test

  LauncherOptions update = parse({"--update"});
  EXPECT_TRUE(update.update_requested);
  EXPECT_FALSE(update.started_after_update);
  EXPECT_TRUE(update.headless());

  for (const char* verify_or_repair : {"--verify", "--repair"}) {
    LauncherOptions options = parse({verify_or_repair});
    // verify_or_repair is a const char*, so one side is made a std::string to compare the text and
    // not the pointers.
    EXPECT_EQ(options.verify_requested, verify_or_repair == std::string("--verify"));
    EXPECT_EQ(options.repair_requested, verify_or_repair == std::string("--repair"));
    EXPECT_TRUE(options.headless());
    EXPECT_FALSE(options.check_requested || options.update_requested);
  }

  // "--updated" begins with "--update", so a mere prefix match would ask for an update. It is a
  // flag of its own and does not make the run headless.
  LauncherOptions updated = parse({"--updated"});
  EXPECT_TRUE(updated.started_after_update);
  EXPECT_FALSE(updated.update_requested);
  EXPECT_FALSE(updated.headless());
}

TEST(CommandLine, OnlyExactMatchesCount) {
  // Flags must match in full, with case and blanks, and options that take a value need their
  // equals sign. "--update-url" alone therefore leaves the default address, and "--tab" alone
  // leaves tab 0.
  for (const char* argument :
       {"--check=1", "--Update", "--CHECK", "--Verify", "--repair=1", "--smoke-test ", " --check", "-check",
        "--updatedx", "--update-url", "--screenshot", "--tab", "--Tab=2", "check", ""}) {
    LauncherOptions options = parse({argument});
    EXPECT_FALSE(options.smoke_test || options.check_requested || options.update_requested ||
                 options.started_after_update || options.verify_requested || options.repair_requested)
        << argument;
    EXPECT_EQ(options.update_url, default_manifest_url) << argument;
    EXPECT_TRUE(options.screenshot_path.empty()) << argument;
    EXPECT_EQ(options.start_tab, 0) << argument;
  }
}

TEST(CommandLine, ValuesAfterTheEqualsSign) {
  // Only the first equals sign separates name from value, so "a=b" survives in the address.
  LauncherOptions options = parse({"--update-url=http://127.0.0.1:8080/a=b", "--screenshot=shots/one.bmp"});
  EXPECT_EQ(options.update_url, "http://127.0.0.1:8080/a=b");
  EXPECT_EQ(options.screenshot_path, "shots/one.bmp");

  LauncherOptions empty = parse({"--update-url=", "--screenshot="});
  // An empty value replaces the default address; it does not count as the option being left out.
  EXPECT_EQ(empty.update_url, "");
  EXPECT_TRUE(empty.screenshot_path.empty());

  // A value that looks like an option is still a value.
  LauncherOptions odd = parse({"--update-url=--check"});
  EXPECT_EQ(odd.update_url, "--check");
  EXPECT_FALSE(odd.check_requested);
}

TEST(CommandLine, LaterOccurrenceWins) {
  LauncherOptions options = parse({"--update-url=http://first", "--tab=1", "--screenshot=a.bmp",
                                   "--update-url=http://second", "--tab=2", "--screenshot=b.bmp"});
  EXPECT_EQ(options.update_url, "http://second");
  EXPECT_EQ(options.start_tab, 2);
  EXPECT_EQ(options.screenshot_path, "b.bmp");
}

// Leading white space and one sign are accepted, then digits up to the first other character. "2x"
// gives 2, "0x10" stops at the x and gives 0, and "- 5" gives 0 because a sign must touch its
// digits. Values out of range are held at the limits: 2147483648 becomes INT32_MAX, which is
// 2147483647.
TEST(CommandLine, TabIsReadLikeWtoi) {
  struct Case {
    const char* text;
    int32_t tab;
  } cases[] = {
      {"2x", 2},   {"x", 0},   {"", 0},          {"-1", -1},        {"+7", 7},       {"  3", 3},
      {"\t\n4", 4}, {"- 5", 0}, {"1 2", 1},       {"007", 7},        {"--1", 0},      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX}, {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN},
      {"99999999999999999999999999", INT32_MAX}, {"0x10", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse({std::string("--tab=") + c.text}).start_tab, c.tab) << c.text;
}

TEST(CommandLine, HelpAndVersionAreExactFlags) {
  EXPECT_TRUE(parse({"--help"}).help_requested);
  EXPECT_TRUE(parse({"-h"}).help_requested);
  EXPECT_TRUE(parse({"--version"}).version_requested);
  // "-v" is no short form of "--version", and "-h" counts only as a whole argument, so "-h1" is
  // not a call for help.
  for (const char* argument : {"--help=1", "-h1", "-H", "--h", "--Help", "--version ", "-v", "--versions"}) {
    LauncherOptions options = parse({argument});
    EXPECT_FALSE(options.help_requested || options.version_requested) << argument;
  }
}

TEST(CommandLine, UnknownArgumentsAreKeptOnceEachForTheLog) {
  LauncherOptions options = parse({"--fullscreen", "--check", "--Update", "--fullscreen", "", "--tab=1", "--Update"});
  // Seven arguments leave three: the two known options are taken out, and each repeated unknown
  // one is kept at its first place. The empty argument counts as unknown too.
  EXPECT_EQ(options.ignored_arguments, (std::vector<std::string>{"--fullscreen", "--Update", ""}));
  EXPECT_TRUE(options.check_requested);
  EXPECT_TRUE(parse({"--check", "--update-url=x", "--screenshot=a.bmp", "--tab=2", "--smoke-test", "--updated",
                     "--update", "--help", "-h", "--version"})
                  .ignored_arguments.empty());
}

TEST(CommandLine, UsageNamesEveryOptionAndExitCode) {
  const std::string usage = usage_text();
  // The blank after "--update " keeps the search from being met by "--updated" or "--update-url="
  // alone.
  for (const char* option : {"--smoke-test", "--check", "--update ", "--updated", "--verify", "--repair",
                             "--update-url=", "--screenshot=", "--tab=", "--channel=", "-h, --help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  for (const char* code : {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 "})
    EXPECT_NE(usage.find(code), std::string::npos) << code;
  // This test program is linked with the build's keys, which a default build leaves empty.
  EXPECT_EQ(version_text(), "Orvale Recomp launcher " + std::string(launcher_version) + "\nupdates not signed\n");
}

TEST(Paths, DerivedFromTheExecutablesFolder) {
  // The test creates none of these folders: the paths come from the executable's path alone. The
  // settings file and the game lie beside the launcher, and the log goes into the updates folder.
  LauncherPaths paths = derive_paths("/opt/orvale/Launcher");
  EXPECT_EQ(paths.launcher_folder, "/opt/orvale");
  EXPECT_EQ(paths.settings_file, std::filesystem::path("/opt/orvale") / settings_file_name);
  EXPECT_EQ(paths.game_exe, std::filesystem::path("/opt/orvale") / game_exe_name);
  EXPECT_EQ(paths.log_file, std::filesystem::path("/opt/orvale") / updates_folder_name / log_file_name);
}

TEST(Paths, LauncherAtTheRootKeepsItsFilesBesideIt) {
  // The parent of "/Launcher" is "/" itself. It must not shrink to an empty path, which would make
  // the files relative to the current folder.
  LauncherPaths paths = derive_paths("/Launcher");
  EXPECT_EQ(paths.launcher_folder, "/");
  EXPECT_EQ(paths.settings_file, std::filesystem::path("/") / settings_file_name);
  EXPECT_EQ(paths.log_file, std::filesystem::path("/") / updates_folder_name / log_file_name);
}

}  // namespace
}  // namespace orvale::test
