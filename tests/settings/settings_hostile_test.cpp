// Hostile settings files, loaded, edited as the launcher edits them and saved. Each result is
// judged twice: every line the edits had no business with is still there byte for byte, and a
// file that was valid TOML is still valid TOML meaning the old values plus the new ones, for the
// TOML validation here and (on Linux) for Python's tomllib.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/launcher_paths.h"
#include "settings/settings_messages.h"
#include "settings/toml_validation.h"
#include "settings_test_support.h"
#include "toml_oracle.h"

namespace orvale::test {
namespace {

// Holds one change to a setting. The type decides which single field of flag, number and text is
// read, and the other two keep their defaults.
struct Edit {
  const char* key;
  enum { Bool, Number, String } type;
  bool flag = false;
  double number = 0;
  const char* text = "";
};

Edit fullscreen_off{"ui.fullscreen", Edit::Bool, false};
Edit vsync_off{"gpu.vsync", Edit::Bool, false};
// The false only fills the flag's place, so that 0.5 lands in number.
Edit half_volume{"apu.gain", Edit::Number, false, 0.5};
// Mixes backslashes, quotes and control characters, which a basic string cannot hold raw, with a
// tab and a two-byte UTF-8 character. All of it must come back unchanged after a save.
Edit game_folder{"title.game_root", Edit::String, false, 0, "D:\\Games\\Dump \"one\"\r\x01\x7f\t\xC3\xA9"};
// Copies the four edits during static initialisation, so it has to stay below them.
const std::vector<Edit> all_four = {fullscreen_off, vsync_off, half_volume, game_folder};

struct HostileCase {
  const char* name;
  // Called only when the test runs, so the table itself never holds the texts of many megabytes.
  std::function<std::string()> content;
  std::vector<Edit> edits;
  bool saves;  // false: no valid place exists, the save is refused
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(std::string_view line, size_t times) {
  std::string out;
  out.reserve(line.size() * times);
  for (size_t i = 0; i < times; ++i) out += line;
  return out;
}

// The fixed seed gives the same 65536 bytes on every run, so a failure can be repeated.
std::string binary_garbage() {
  std::mt19937 random(13);
  std::string out(1 << 16, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// The shift binds tighter than the comparison, so lines are added until the text reaches 50 * 2^20
// bytes. Numbering the keys keeps them distinct, since a repeated key would make the TOML invalid.
std::string fifty_megabytes() {
  std::string out = "# a very large settings file\n[ui]\nfullscreen = true\n[notes]\n";
  const std::string filler(1000, 'n');
  for (int i = 0; out.size() < 50u << 20; ++i) out += "note" + std::to_string(i) + " = '" + filler + "'\n";
  return out;
}

// Splits at line feeds and drops one carriage return before each, so a line compares equal
// whichever line end it has. "a\r\nb" gives "a" and "b", and a final line feed adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t lf = text.find('\n', begin);
    size_t end = lf == std::string::npos ? text.size() : lf;
    // Without end > begin, a text that starts with a line feed would be indexed at -1.
    size_t stop = end > begin && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text, begin, stop - begin);
    begin = end + 1;
  }
  return lines;
}

// A refused save is expected where the key cannot be placed: its table is already a number or an
// inline table without the key, or the key itself names a table. In QuotedKeyWithADot the quoted
// name is one TOML key containing a dot, not fullscreen inside ui. Invalid input such as
// BinaryGarbage must still be saved.
const HostileCase hostile_cases[] = {
    {"TopLevelDottedKeyAndATable",
     [] { return std::string("gpu.msaa = 4\n[ui]\nfullscreen = true\n"); },
     {vsync_off, fullscreen_off},
     true},
    {"DottedKeysInsideATable", [] { return std::string("[a]\ngpu.msaa = 4\n[ui]\n"); }, {fullscreen_off}, true},
    {"InlineTableHoldsTheKey",
     [] { return std::string("apu = { gain = 0.25 }\n[ui]\nfullscreen = true\n"); },
     {half_volume, fullscreen_off},
     true},
    {"InlineTableWithoutTables",
     [] { return std::string("apu = { gain = 0.25, mix = { left = 1 } }\n"); },
     {half_volume},
     true},
    {"InlineTableWithoutTheKey", [] { return std::string("apu = { mute = false }\n[ui]\n"); }, {half_volume}, false},
    {"InlineTableBesideTheKey",
     [] { return std::string("[title]\nx = 1\n[gpu]\nall = { vsync = true }\n"); },
     {vsync_off},
     true},
    {"ScalarWhereATableIsWanted", [] { return std::string("gpu = 4\n"); }, {vsync_off}, false},
    {"KeyIsATable", [] { return std::string("[ui.fullscreen]\nx = 1\n"); }, {fullscreen_off}, false},
    {"ArrayOfTablesBelowTheTable",
     [] { return std::string("[ui]\nx = 1\n[[mods]]\nname = 'a'\n"); },
     {fullscreen_off, half_volume},
     true},
    {"OnlyArraysOfTables", [] { return std::string("[[mods]]\nname = 'a'\n"); }, {fullscreen_off}, true},
    {"LastKeyOpensAMultiLineArray",
     [] { return std::string("[gpu]\nres = [\n  1920,\n  1080,\n]\n"); },
     {vsync_off},
     true},
    {"KeyLikeLineInAMultiLineString",
     [] { return std::string("[ui]\ntext = \"\"\"\nfullscreen = true\n\"\"\"\n"); },
     {fullscreen_off},
     true},
    {"QuotedKeyWithADot", [] { return std::string("\"ui.fullscreen\" = true\n"); }, {fullscreen_off}, false},
    {"ControlCharactersInAString", [] { return std::string("[title]\n"); }, {game_folder}, true},
    {"FiftyMegabytes", fifty_megabytes, {fullscreen_off, half_volume}, true},
    {"TenMegabyteLine", [] { return "k = '" + std::string(10u << 20, 'x') + "'\n[ui]\nfullscreen = true\n"; }, all_four,
     true},
    {"BinaryGarbage", binary_garbage, all_four, true},
    {"InvalidUtf8", [] { return std::string("[ui]\nname = \"\xff\xfe\"\nfullscreen = true\n"); }, all_four, true},
    {"MixedLineEnds", [] { return std::string("[ui]\r\nfullscreen = true\n[gpu]\r\nvsync = true\r\n# end"); }, all_four,
     true},
    {"ByteOrderMark", [] { return std::string("\xEF\xBB\xBF[ui]\nfullscreen = true\n[apu]\ngain = 1.0\n"); }, all_four,
     true},
    {"ByteOrderMarkWithoutTables", [] { return std::string("\xEF\xBB\xBF# only a comment\n"); }, all_four, true},
    {"ManyCommentsAndBlankLines", [] { return repeated("# c\n\n", 5000) + "[ui]\n" + repeated("  \t\n", 100); },
     all_four, true},
};

class Hostile : public ::testing::TestWithParam<HostileCase> {};

// Checks nothing itself: an edit without a valid place shows up only in the result of the later
// save.
void apply(SettingsFile& settings, const Edit& edit) {
  switch (edit.type) {
    case Edit::Bool: settings.set_bool(edit.key, edit.flag); break;
    case Edit::Number: settings.set_number(edit.key, edit.number); break;
    case Edit::String: settings.set_string(edit.key, edit.text); break;
  }
}

// For a key without a dot, rfind gives npos, and npos + 1 wraps to 0, so the whole key is
// returned.
std::string last_segment(std::string_view key) { return std::string(key.substr(key.rfind('.') + 1)); }

// Original lines must appear in order; the ones that do not are the edited keys' old lines, and the
// new lines are the edited keys' lines (or the headers of tables made for them, or one blank line).
void expect_only_edited_lines_differ(const std::string& before, const std::string& after,
                                     const std::vector<Edit>& edits) {
  // Searches anywhere in the line, because the same key may stand as "vsync = false" in a table,
  // dotted at the top level, or within an inline table such as "apu = { gain = 0.5 }".
  auto about_an_edit = [&](const std::string& line) {
    for (const Edit& e : edits)
      if (line.find(last_segment(e.key)) != std::string::npos || line.find(e.key) != std::string::npos) return true;
    // For "gpu.vsync" the part before the last dot gives the header "[gpu]".
    for (const Edit& e : edits)
      if (line == "[" + std::string(e.key).substr(0, std::string(e.key).rfind('.')) + "]") return true;
    return line.empty();
  };
  std::vector<std::string> old_lines = lines_of(before), new_lines = lines_of(after);
  // j is the first new line not yet accounted for. It moves only when an old line is found again.
  size_t j = 0, missing = 0;
  for (const std::string& line : old_lines) {
    size_t k = j;
    while (k < new_lines.size() && new_lines[k] != line) ++k;
    // A lost line leaves j where it was, so its replacement is checked later as a new line. With
    // "fullscreen = true" changed to "fullscreen = false", the old line counts as missing and the
    // new one is met in a loop below.
    if (k == new_lines.size()) {
      ++missing;
      EXPECT_TRUE(about_an_edit(line)) << "lost line: " << line.substr(0, 200);
      continue;
    }
    // Whatever was skipped to reach the match was inserted before it.
    for (; j < k; ++j) EXPECT_TRUE(about_an_edit(new_lines[j])) << "new line: " << new_lines[j].substr(0, 200);
    j = k + 1;
  }
  // Lines after the last match are new as well.
  for (; j < new_lines.size(); ++j)
    EXPECT_TRUE(about_an_edit(new_lines[j])) << "new line: " << new_lines[j].substr(0, 200);
  // Each edit may replace at most one old line.
  EXPECT_LE(missing, edits.size());
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below 0x20.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      // A backslash, "u", four digits and the terminating zero take 7 bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Builds an array of key and value pairs, such as [["ui.fullscreen",false],["apu.gain",0.500000]].
// std::to_string writes six decimals, so a number needing more would reach the oracle rounded.
std::string edits_json(const std::vector<Edit>& edits) {
  std::string out = "[";
  for (const Edit& e : edits) {
    if (out.size() > 1) out += ",";
    out += "[" + json_text(e.key) + ",";
    out += e.type == Edit::Bool     ? (e.flag ? "true" : "false")
           : e.type == Edit::Number ? std::to_string(e.number)
                                    : json_text(e.text);
    out += "]";
  }
  return out + "]";
}

TEST_P(Hostile, EditsKeepEveryOtherLineAndTheFileValid) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const std::string before = c.content();
  // The save replaces the settings file, so the oracle needs this separate copy of the input.
  write_file(dir / "before.toml", before);
  SettingsFile settings = settings_with(dir, before);
  for (const Edit& e : c.edits) apply(settings, e);
  std::string problem;
  const bool saved = settings.save(problem);
  const std::string after = read_file(dir / settings_file_name);
  ASSERT_EQ(saved, c.saves) << problem;
  if (!saved) {
    EXPECT_EQ(problem, settings_messages::no_valid_place);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files, which may be huge.
    EXPECT_TRUE(after == before) << "a refused save changed the file";
  } else {
    expect_only_edited_lines_differ(before, after, c.edits);
    // A new object reads the file from disk, so the checks below see what was written, not the
    // document edited in memory.
    SettingsFile reread(dir / settings_file_name);
    for (const Edit& e : c.edits) {
      switch (e.type) {
        // The fallback is the opposite of the expected value, so a key that is missing or
        // unreadable cannot pass. The -1 and the empty text below serve the same end.
        case Edit::Bool: EXPECT_EQ(reread.get_bool(e.key, !e.flag), e.flag) << e.key; break;
        case Edit::Number: EXPECT_EQ(reread.get_number(e.key, -1), e.number) << e.key; break;
        case Edit::String: EXPECT_EQ(reread.get_string(e.key, ""), e.text) << e.key; break;
      }
    }
  }
  // Validity is demanded only of files that had it before the edits.
  if (validate_toml(before).valid) {
    TomlValidation validation = validate_toml(after);
    EXPECT_TRUE(validation.valid) << validation.fault << " on line " << validation.fault_line;
  }
  // After a refused save the file must mean what it did before, hence the empty list of edits.
  expect_tomllib_agrees(dir / "before.toml", dir / settings_file_name, saved ? edits_json(c.edits) : "[]",
                        validate_toml(before).valid);
}

// The names become parts of test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Files, Hostile, ::testing::ValuesIn(hostile_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace orvale::test
