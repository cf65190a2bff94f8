#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/system_font.h"
#include "support/temp_dir.h"

namespace orvale {
namespace {

const std::filesystem::path dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::filesystem::path dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::filesystem::path dejavu_serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const std::filesystem::path liberation_sans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

std::string bytes_of(const std::filesystem::path& file) { return test::read_file(file); }

std::string bytes_of(const platform::FontBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// fontconfig reads FONTCONFIG_FILE afresh for each lookup: each case sees only the fonts it
// installs, with aliases (as desktops have them) that serve the three Windows faces from
// Liberation Sans.
class SystemFont : public ::testing::Test {
 protected:
  test::TempDir dir;
  const char* saved = std::getenv("FONTCONFIG_FILE");

  void SetUp() override {
    for (const auto& file : {dejavu_sans, dejavu_sans_bold, dejavu_serif, liberation_sans})
      if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
  }
  void TearDown() override {
    if (saved) setenv("FONTCONFIG_FILE", saved, 1);
    else unsetenv("FONTCONFIG_FILE");
  }

  void install(const std::vector<std::filesystem::path>& fonts) {
    std::filesystem::create_directories(dir / "fonts");
    for (const auto& font : fonts) std::filesystem::copy_file(font, dir / "fonts" / font.filename());
    test::write_file(dir / "fonts.conf",
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                     "  <dir>" + (dir / "fonts").string() + "</dir>\n"
                     "  <cachedir>" + (dir / "cache").string() + "</cachedir>\n"
                     "  <alias><family>Segoe UI</family><prefer><family>Liberation Sans</family></prefer></alias>\n"
                     "  <alias><family>Tahoma</family><prefer><family>Liberation Sans</family></prefer></alias>\n"
                     "  <alias><family>Arial</family><prefer><family>Liberation Sans</family></prefer></alias>\n"
                     "</fontconfig>\n");
    setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  }
};

TEST_F(SystemFont, AnAliasDoesNotPassForTheFaceItStandsIn) {
  // The Windows faces are asked before DejaVu Sans; Liberation Sans answers for them, which must
  // not count.
  install({liberation_sans, dejavu_sans});
  EXPECT_TRUE(bytes_of(platform::system_body_font()) == bytes_of(dejavu_sans));
}

TEST_F(SystemFont, LastFaceOfTheListIsUsedWhenAloneInstalled) {
  install({liberation_sans});
  EXPECT_TRUE(bytes_of(platform::system_body_font()) == bytes_of(liberation_sans));
}

TEST_F(SystemFont, RegularStyleIsPreferredOverBold) {
  install({dejavu_sans_bold, dejavu_sans});
  EXPECT_TRUE(bytes_of(platform::system_body_font()) == bytes_of(dejavu_sans));
}

TEST_F(SystemFont, NoFaceOfTheListGivesNothing) {
  // fontconfig still matches something for every name; a family outside the list is refused.
  install({dejavu_serif});
  EXPECT_TRUE(platform::system_body_font().empty());
}

TEST_F(SystemFont, OneLookForBothGivesWhatTheSeparateLookupsGive) {
  // The window takes both from one reading of the configuration; the faces must be the same.
  for (const bool private_set : {true, false}) {
    SCOPED_TRACE(private_set ? "two faces of its own" : "the machine's fonts");
    if (private_set) install({liberation_sans, dejavu_sans});
    const platform::SystemFonts both = platform::system_fonts();
    EXPECT_TRUE(bytes_of(both.body) == bytes_of(platform::system_body_font()));
    const std::vector<platform::FontFace> fallbacks = platform::system_fallback_fonts();
    ASSERT_EQ(both.fallbacks.size(), fallbacks.size());
    EXPECT_FALSE(fallbacks.empty());
    for (size_t i = 0; i < fallbacks.size(); ++i) {
      EXPECT_TRUE(bytes_of(both.fallbacks[i].bytes) == bytes_of(fallbacks[i].bytes)) << i;
      EXPECT_EQ(both.fallbacks[i].index, fallbacks[i].index) << i;
      // fontconfig puts the body face first among the sans-serif fallbacks; read twice, it would
      // only cost the start its bytes.
      EXPECT_FALSE(bytes_of(fallbacks[i].bytes) == bytes_of(both.body)) << i;
    }
    if (private_set) {
      EXPECT_TRUE(bytes_of(both.body) == bytes_of(dejavu_sans));
      TearDown();  // back to the machine's configuration
    }
  }
}

}  // namespace
}  // namespace orvale
