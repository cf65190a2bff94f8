// Which lines the document recognises and which value text a key leads to.
#include <gtest/gtest.h>

#include <optional>

#include "core/launcher_paths.h"
#include "settings_test_support.h"

namespace orvale::test {
namespace {

// Quotes vanish from the result, so a quoted "a.b" and a plain a.b become the same key. In these
// cases a dot is kept only once text precedes it: ".a" gives "a", while "a." stays "a.".
TEST(NormalizeKey, JoinsTrimmedSegmentsAndDropsQuotes) {
  struct Case {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"ui . \"fullscreen\"", "ui.fullscreen"},
      {"'a.b'.c", "a.b.c"},
      {".a", "a"},
      {"  plain\t", "plain"},
      {"\"a.b\"", "a.b"},
      {"'x\"y'", "x\"y"},          // the other quote character is plain text inside a quote
      {"\"a\\\".b", "a\\.b"},       // no escapes: the backslash is text and the quote closes
      {"a..b", "a..b"},             // an empty middle segment still gets its dot
      {"a.", "a."},
      {"\"unterminated.x", "unterminated.x"},
      {"", ""},
      {" \r\n ", ""},
      {"\" spaced \"", "spaced"},   // quoted blanks are trimmed like any other segment text
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_key(c.text), c.normalised) << c.text;
}

struct LookupCase {
  const char* name;
  // A string_view carries its own length, so a case can hold a NUL byte that would end a plain C
  // string.
  std::string_view file;
  const char* key;
  // nullopt means the key was not found, which differs from an empty text, the value of a line
  // such as "k =".
  std::optional<std::string> value;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public ::testing::TestWithParam<LookupCase> {};

// The value is compared as raw text: quotes and escapes are still in place, while a trailing
// comment and blanks are gone.
TEST_P(Lookup, FindsTheFirstMatchingFullKey) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, GetParam().file);
  EXPECT_EQ(settings.find_value(GetParam().key), GetParam().value);
}

// A bracket line that is not a header leaves the current table in force: after "[ui]", the line
// "[]" changes nothing, so fullscreen is still ui.fullscreen. "[ ]" is a header with an empty
// name, so the k below it is found as plain "k". One literal is split after the byte order mark
// because the "a" of "apu" would otherwise be read as another hex digit of \xBF. The length 8 in
// the last case counts the NUL and the line feed.
const LookupCase lookup_cases[] = {
    {"TableKey", "[ui]\nfullscreen = true\n", "ui.fullscreen", "true"},
    {"DottedTopLevelKey", "ui.fullscreen = false\n[ui]\nfullscreen = true\n", "ui.fullscreen", "false"},
    {"TopLevelKeyAlone", "volume = 3\n[ui]\n", "volume", "3"},
    {"KeyIsNotSeenOutsideItsTable", "[ui]\nvolume = 3\n", "volume", std::nullopt},
    {"CaseSensitive", "[UI]\nfullscreen = true\n", "ui.fullscreen", std::nullopt},
    {"FirstOccurrenceWins", "[ui]\nfullscreen = true\nfullscreen = false\n", "ui.fullscreen", "true"},
    {"HeaderCommentIgnored", "[ui] # display\nfullscreen = true\n", "ui.fullscreen", "true"},
    {"TextAfterHeaderIgnored", "[ui]junk = 1\nfullscreen = true\n", "ui.fullscreen", "true"},
    {"HeaderNameNormalised", "[ ui . 'x' ]\nk = 1\n", "ui.x.k", "1"},
    {"EmptyHeaderName", "[ui]\n[ ]\nk = 1\n", "k", "1"},
    {"ArrayOfTablesIsNotAHeader", "[ui]\n[[mods]]\nfullscreen = true\n", "ui.fullscreen", "true"},
    {"UnclosedBracketIsNotAHeader", "[ui]\n[gpu\nfullscreen = true\n", "ui.fullscreen", "true"},
    {"ShortBracketLineIsNotAHeader", "[ui]\n[]\nfullscreen = true\n", "ui.fullscreen", "true"},
    {"IndentedHeader", "  \t[gpu]  \r\nvsync = false\n", "gpu.vsync", "false"},
    {"QuotedKeyWithEquals", "\"a=b\" = 1\n", "a=b", "1"},
    {"QuotedKeyWithDot", "'a.b' = 1\n", "a.b", "1"},
    {"CommentLineIsNotAKey", "# k = 1\n", "k", std::nullopt},
    {"UnterminatedQuoteBeforeEqualsIsNotAKey", "'k = 1\n", "k", std::nullopt},
    {"NoEqualsIsNotAKey", "k 1\n", "k", std::nullopt},
    {"EmptyKeyIsNotAKey", " = 1\nk = 2\n", "", std::nullopt},
    {"ValueStopsAtComment", "k = 1 # one\n", "k", "1"},
    {"HashInsideBasicString", "k = \"a # b\" # c\n", "k", "\"a # b\""},
    {"EscapedQuoteKeepsStringOpen", "k = \"a\\\" # b\" # c\n", "k", "\"a\\\" # b\""},
    {"NoEscapesInLiteralString", "k = 'a\\' # c\n", "k", "'a\\'"},
    {"UnterminatedQuoteTakesTheHash", "k = \"open # x  \n", "k", "\"open # x"},
    {"BackslashAtEndOfLine", "k = \"a\\\n", "k", "\"a\\"},
    {"TrailingBlanksAndCrDropped", "k = v \t\r\r\n", "k", "v"},
    {"SecondEqualsIsPartOfValue", "k = a = b\n", "k", "a = b"},
    {"EmptyValue", "k =\n", "k", ""},
    {"BlankValue", "k =  \t\n", "k", ""},
    {"EmptyValueBeforeComment", "k = # none\n", "k", ""},
    {"ByteOrderMarkIsNotPartOfTheFirstKey", "\xEF\xBB\xBFk = 1\n", "k", "1"},
    {"ByteOrderMarkBeforeAHeader", "\xEF\xBB\xBF[ui]\nfullscreen = false\n", "ui.fullscreen", "false"},
    {"LastLineWithoutLineFeed", "a = 1\nk = 2", "k", "2"},
    {"InlineTableKey", "apu = { gain = 0.25 } # sound\n", "apu.gain", "0.25"},
    {"NestedInlineTableKey", "[a]\nb = { c = { d = 'x' }, e = 1 }\n", "a.b.c.d", "'x'"},
    {"DottedKeyInAnInlineTable", "apu = { mix.left = 2 }\n", "apu.mix.left", "2"},
    {"InlineTableInAnInvalidFileIsNotRead", "apu = { gain = 0.25 }\napu = 1\n", "apu.gain", std::nullopt},
    {"InlineTableAfterAByteOrderMark",
     "\xEF\xBB\xBF"
     "apu = { gain = 0.25 }\n",
     "apu.gain", "0.25"},
    {"NulBytesAreData", std::string_view("k = a\0b\n", 8), "k", std::string("a\0b", 3)},
};

// The case names become test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Lines, Lookup, ::testing::ValuesIn(lookup_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// A line feed ends a line and does not open another: "a\n" is one line, "\n" is one empty line,
// and an empty file has none. A carriage return elsewhere in the line is data.
TEST(Load, SplitsAtLineFeedAndDropsOneCarriageReturn) {
  TempDir dir;
  // The parentheses keep the preprocessor from splitting the braced list at its commas. Of the two
  // carriage returns after "b", only the one next to the line feed is dropped.
  EXPECT_EQ(settings_with(dir, "a\r\nb\r\r\n\nc").lines(), (std::vector<std::string>{"a", "b\r", "", "c"}));
  EXPECT_EQ(settings_with(dir, "a\n").lines(), std::vector<std::string>{"a"});
  EXPECT_EQ(settings_with(dir, "\n").lines(), std::vector<std::string>{""});
  EXPECT_EQ(settings_with(dir, "x\ry\n").lines(), std::vector<std::string>{"x\ry"});
  EXPECT_TRUE(settings_with(dir, "").lines().empty());
}

// Neither path may make the constructor fail: the document is simply empty, and the getters return
// the caller's default.
TEST(Load, MissingFileOrFolderGivesAnEmptyDocument) {
  TempDir dir;
  SettingsFile missing(dir / "nothing.toml");
  EXPECT_TRUE(missing.lines().empty());
  EXPECT_EQ(missing.get_string("title.game_root", "d"), "d");
  // This path exists but is a directory, so it cannot be read as a file.
  SettingsFile folder(dir.path());
  EXPECT_TRUE(folder.lines().empty());
}

// Three different values show which source won: 3 comes from the disk, 2 would be the edit
// surviving, and 1 the text loaded first.
TEST(Load, ReloadDiscardsUnsavedEdits) {
  TempDir dir;
  SettingsFile settings = settings_with(dir, "k = 1\n");
  settings.set_value_text("k", "2");
  // Written directly, not through save, so the object learns of it only from load.
  write_file(dir / settings_file_name, "k = 3\n");
  settings.load();
  EXPECT_EQ(settings.find_value("k"), "3");
}

}  // namespace
}  // namespace orvale::test
