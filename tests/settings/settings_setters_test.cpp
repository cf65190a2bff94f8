// Where the setters put a value, what text they write, and how the save reaches the disk.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/launcher_paths.h"
#include "platform/file_ops.h"
#include "settings/settings_messages.h"
#include "settings_test_support.h"
#include "support/platform_faults.h"

namespace orvale::test {
namespace {

// Checks the setters through files on disk: a case writes a document to a temporary folder, loads
// it, applies one edit in memory, saves, and compares the whole file with the expected text. The
// table below fixes where a value lands and how it is spelled; later tests cover number formatting
// and a round trip through a second load. The last group makes saves fail in different ways and
// checks that the old content stays and no temporary copy is left. Those that inject a fault must
// undo it before they end.
struct SetCase {
  const char* name;
  const char* before;
  std::function<void(SettingsFile&)> edit;
  const char* after;  // the saved file
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name when a test fails,
// rather than the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class Set : public ::testing::TestWithParam<SetCase> {};

// The comparison covers the full file, so a change to any line other than the edited or inserted
// one fails too.
TEST_P(Set, RewritesOrInsertsExactlyOneLine) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, GetParam().before);
  GetParam().edit(settings);
  ASSERT_TRUE(settings.save());
  EXPECT_EQ(read_file(dir / settings_file_name), GetParam().after);
}

// These helpers return the edit for later: the table is built at start-up and the edit runs inside
// the test. The capture copies the pointer, not the characters, so keys and texts must outlive the
// table, as string literals do.
auto set_bool(const char* key, bool value) {
  return [=](SettingsFile& s) { s.set_bool(key, value); };
}
// Takes the value as finished TOML text: no quotes or escapes are added, so "[1, 2] # x" arrives
// in the file unchanged. A string value needs set_string instead.
auto set_text(const char* key, const char* text) {
  return [=](SettingsFile& s) { s.set_value_text(key, text); };
}
auto set_number(const char* key, double value) {
  return [=](SettingsFile& s) { s.set_number(key, value); };
}
auto set_string(const char* key, const char* value) {
  return [=](SettingsFile& s) { s.set_string(key, value); };
}

// An existing key is changed in place. Otherwise the longest table name that encloses the key
// wins: a.b.c goes under [a.b] as c, even with [a] further down, and between two equal tables the
// later one is used. The new line follows that table's last key and copies its indentation, so
// after "\tb = 2" comes "\tvsync = true". With no enclosing table, a.b.c opens [a.b] at the end;
// in a file without tables the dotted key is appended whole.
const SetCase set_cases[] = {
    {"ReplaceKeepsSpacingAndComment", "[ui]\nfullscreen = true   # full screen\n", set_bool("ui.fullscreen", false),
     "[ui]\nfullscreen = false   # full screen\n"},
    {"ReplaceKeepsIndentationAndTightEquals", "[ui]\n\t fullscreen=true\t\n", set_bool("ui.fullscreen", false),
     "[ui]\n\t fullscreen=false\t\n"},
    {"ReplaceOnlyTheFirstOccurrence", "[ui]\nfullscreen = true\nfullscreen = true\n", set_bool("ui.fullscreen", false),
     "[ui]\nfullscreen = false\nfullscreen = true\n"},
    {"ReplaceQuotedValueWithHash", "k = \"a # b\" # c\n", set_text("k", "1"), "k = 1 # c\n"},
    {"ReplaceTopLevelDottedKey", "ui.fullscreen = true\n[ui]\n", set_bool("ui.fullscreen", false),
     "ui.fullscreen = false\n[ui]\n"},
    {"ReplaceEmptyValue", "key =\n", set_text("key", "true"), "key =true\n"},
    {"ReplaceBlankValue", "key =   \n", set_text("key", "true"), "key =   true\n"},
    {"InsertAfterLastKeyOfTheTable", "[gpu]\n    msaa = 4\n\n[apu]\n", set_bool("gpu.vsync", false),
     "[gpu]\n    msaa = 4\n    vsync = false\n\n[apu]\n"},
    {"InsertIntoTableWithoutKeys", "[gpu]\n\n[apu]\n", set_bool("gpu.vsync", false), "[gpu]\nvsync = false\n\n[apu]\n"},
    {"InsertSkipsCommentsAfterTheLastKey", "[gpu]\n  a = 1\n# note\n\tb = 2\n# tail\n", set_bool("gpu.vsync", true),
     "[gpu]\n  a = 1\n# note\n\tb = 2\n\tvsync = true\n# tail\n"},
    {"InsertIntoLongestEnclosingTable", "[a.b]\nx = 1\n[a]\ny = 2\n", set_text("a.b.c", "3"),
     "[a.b]\nx = 1\nc = 3\n[a]\ny = 2\n"},
    {"InsertIntoLaterOfTwoEqualTables", "[ui]\nx = 1\n[gpu]\n[ui]\ny = 2\n", set_bool("ui.fullscreen", true),
     "[ui]\nx = 1\n[gpu]\n[ui]\ny = 2\nfullscreen = true\n"},
    // Below [[mods]] a TOML reader would see mods[0].fullscreen.
    {"InsertStopsAtArrayOfTablesLine", "[ui]\nx = 1\n[[mods]]\nname = 2\n", set_bool("ui.fullscreen", true),
     "[ui]\nx = 1\nfullscreen = true\n[[mods]]\nname = 2\n"},
    {"TableNameMustEndAtADot", "[ui]\n[u]\n", set_bool("uix.y", true), "[ui]\n[u]\n\n[uix]\ny = true\n"},
    {"NewTableAfterBlankSeparator", "[ui]\nfullscreen = true\n", set_number("apu.gain", 0.5),
     "[ui]\nfullscreen = true\n\n[apu]\ngain = 0.50\n"},
    {"NewTableWithoutExtraBlank", "[ui]\nfullscreen = true\n \t\n", set_number("apu.gain", 0.5),
     "[ui]\nfullscreen = true\n \t\n[apu]\ngain = 0.50\n"},
    {"NewTableSplitsAtTheLastDot", "[x]\n", set_text("a.b.c", "1"), "[x]\n\n[a.b]\nc = 1\n"},
    {"UndottedKeyGoesBeforeFirstTable", "# settings\n\n[ui]\nfullscreen = true\n", set_text("volume", "1"),
     "# settings\n\nvolume = 1\n[ui]\nfullscreen = true\n"},
    {"NoTablesAppendsDottedKey", "# only a comment\n", set_bool("ui.fullscreen", true),
     "# only a comment\nui.fullscreen = true\n"},
    {"EmptyFileAppends", "", set_bool("ui.fullscreen", true), "ui.fullscreen = true\n"},
    {"StringIsEscaped", "", set_string("title.game_root", "D:\\Games\\Dump"),
     "title.game_root = \"D:\\\\Games\\\\Dump\"\n"},
    {"StringQuotesEscapedTabKeptRaw", "", set_string("k", "say \"hi\"\tnow"), "k = \"say \\\"hi\\\"\tnow\"\n"},
    {"StringLineBreakStaysOnOneLine", "", set_string("k", "a\nb"), "k = \"a\\nb\"\n"},
    {"StringControlCharactersEscaped", "", set_string("k", "a\rb\b\f\x01\x1f\x7f\xC3\xA9"),
     "k = \"a\\rb\\b\\f\\u0001\\u001F\\u007F\xC3\xA9\"\n"},
    {"ReplaceInsideAnInlineTable", "apu = { gain = 0.25, mute = false } # sound\n", set_number("apu.gain", 0.5),
     "apu = { gain = 0.50, mute = false } # sound\n"},
    // A date of year 0000 is TOML, so the inline table is found and changed where it is.
    {"ReplaceInsideAnInlineTableBesideYearZero", "d = 0000-01-01\nui = { fullscreen = true }\n",
     set_bool("ui.fullscreen", false), "d = 0000-01-01\nui = { fullscreen = false }\n"},
    {"TextIsVerbatim", "", set_text("k", "[1, 2] # x"), "k = [1, 2] # x\n"},
    {"CrLfFileBecomesLf", "[ui]\r\nfullscreen = true\r\n# c\r\n", set_bool("ui.fullscreen", false),
     "[ui]\nfullscreen = false\n# c\n"},
};

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lines, Set, ::testing::ValuesIn(set_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Rounding works on the stored binary value. 0.125 and 0.375 are exact ties and go to the even
// digit, giving 0.12 and 0.38, while 0.005 is stored slightly above its decimal form and gives
// 0.01. A negative value that rounds to zero keeps its sign.
TEST(SetNumber, FormatsFixedWithTwoDecimals) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.50"}, {1, "1.00"}, {0, "0.00"}, {0.125, "0.12"}, {0.375, "0.38"}, {0.005, "0.01"},
               {-0.004, "-0.00"}, {1234567.891, "1234567.89"}, {1e20, "100000000000000000000.00"},
               {INFINITY, "inf"}, {-INFINITY, "-inf"}};
  TempDir dir;
  for (const Case& c : cases) {
    // Starts each case from an empty document, so the key is inserted afresh; the text is then
    // read from memory without a save.
    SettingsFile settings = settings_with(dir, "");
    settings.set_number("k", c.value);
    EXPECT_EQ(settings.find_value("k"), c.text) << c.value;
  }
}

TEST(Set, SettersRoundTripThroughTheGetters) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, "[ui]\nfullscreen = true\n[apu]\ngain = 1.0\n");
  // The explicit length of 28 keeps the NUL and the "end" after it; built from the pointer alone,
  // the string would stop at the NUL. Change the count along with the literal.
  const std::string awkward = std::string("C:\\a \"b\" #c\t'd'\ne=f\r\x01\x7f\b\f\0end", 28);
  settings.set_string("title.game_root", awkward);
  settings.set_bool("gpu.vsync", false);
  settings.set_number("apu.gain", 0.3);
  settings.set_bool("ui.fullscreen", false);
  ASSERT_TRUE(settings.save());
  SettingsFile again(dir / settings_file_name);
  // Each fallback differs from the expected value, so a key that was lost or cannot be read fails
  // the check. Exact equality holds for 0.3 because its two-decimal text, 0.30, parses to the same
  // double.
  EXPECT_EQ(again.get_string("title.game_root", ""), awkward);
  EXPECT_FALSE(again.get_bool("gpu.vsync", true));
  EXPECT_EQ(again.get_number("apu.gain", -1), 0.3);
  EXPECT_FALSE(again.get_bool("ui.fullscreen", true));
}

TEST(Save, EmptyDocumentGivesEmptyFile) {
  TempDir dir;
  SettingsFile settings(dir / settings_file_name);
  ASSERT_TRUE(settings.save());
  EXPECT_EQ(read_file(dir / settings_file_name), "");
}

// A save does not create the parent folder.
TEST(Save, UncreatableFileReturnsFalse) {
  TempDir dir;
  SettingsFile settings(dir / "missing-folder" / settings_file_name);
  settings.set_bool("ui.fullscreen", true);
  EXPECT_FALSE(settings.save());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
  EXPECT_EQ(settings.find_value("ui.fullscreen"), "true");  // the edit stays in memory
}

TEST(Save, FailedMoveRemovesTheCopyAndKeepsTheFile) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, "k = 1\n");
  settings.set_value_text("k", "2");
  platform::inject_move_failure(0, 1);
  // EXPECT rather than ASSERT, so that the test goes on to the reset below even if the save
  // wrongly succeeds.
  EXPECT_FALSE(settings.save());
  platform::inject_move_failure(0, 0);
  EXPECT_EQ(read_file(dir / settings_file_name), "k = 1\n");
  EXPECT_EQ(other_files(dir), std::vector<std::string>{});
}

TEST(Save, TargetThatIsAFolderFailsCleanly) {
  TempDir dir;
  // The inner folder makes the target non-empty, and its survival shows that the save neither
  // removed nor replaced it.
  std::filesystem::create_directories(dir / settings_file_name / "inside");
  SettingsFile settings(dir / settings_file_name);
  settings.set_value_text("k", "2");
  EXPECT_FALSE(settings.save());
  EXPECT_TRUE(std::filesystem::is_directory(dir / settings_file_name / "inside"));
  EXPECT_FALSE(std::filesystem::exists(dir / "orvale.toml.tmp"));
}

// A file size limit makes the write fail as a full disk does, with the bytes half written.
TEST(Save, FailedWriteRemovesTheCopyAndKeepsTheFile) {
  TempDir dir;
  // 8009 bytes in total, and the edit keeps that length, so the copy cannot fit in the 4096 bytes
  // allowed below.
  const std::string before = "k = 1\n# " + std::string(8000, 'x') + "\n";
  SettingsFile settings = settings_with(dir, before);
  settings.set_value_text("k", "2");
  std::string problem;
  // Set only after the original file is written, which would itself exceed the limit. An empty
  // function means the system has no such limit.
  const std::function<void()> undo_limit = limit_file_size(4096);
  if (!undo_limit) GTEST_SKIP() << "no file size limit on this system";
  EXPECT_FALSE(settings.save(problem));
  undo_limit();
  EXPECT_EQ(problem, settings_messages::write_failed);
  EXPECT_EQ(read_file(dir / settings_file_name), before);
  EXPECT_EQ(other_files(dir), std::vector<std::string>{});
}

TEST(Save, ReplacesAnOlderCopyAndLeavesNoTemporary) {
  TempDir dir;
  // This copy is brand new yet must still go: under the plain .tmp name, age does not protect it.
  write_file(dir / "orvale.toml.tmp", "stale");
  SettingsFile settings = settings_with(dir, "k = 1\n");
  settings.set_value_text("k", "2");
  ASSERT_TRUE(settings.save());
  EXPECT_EQ(read_file(dir / settings_file_name), "k = 2\n");
  EXPECT_EQ(other_files(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvale::test
