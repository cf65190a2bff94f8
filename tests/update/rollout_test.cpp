// The staged-rollout draw: a pure function of the install's id, the release and the time, and
// the id kept in the working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/launcher_paths.h"
#include "support/temp_dir.h"
#include "update/release_selection.h"
#include "update/rollout.h"
#include "update/version.h"

namespace orvale::test {
namespace {

// Ids of the shape make_rollout_id writes, the same in every run.
std::vector<std::string> fixed_ids(size_t count, unsigned seed) {
  // The standard fixes this engine's output for a given seed, so the counts checked below do not
  // vary from run to run as they would with a random seed.
  std::mt19937_64 generator(seed);
  std::vector<std::string> ids;
  for (size_t i = 0; i < count; ++i) {
    // Two 64-bit numbers at 16 hex digits each make 32 characters, and the terminator makes 33,
    // which fits. The zero padding keeps small numbers from shortening an id.
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    ids.emplace_back(text);
  }
  return ids;
}

// Start and days keep their defaults, so the share stays the same at whatever time it is asked
// for.
Rollout share_of(double percent) {
  Rollout rollout;
  rollout.percent = percent;
  return rollout;
}

// The time matters for a rollout that grows over days; the callers here pass fixed shares and
// leave it at 0.
size_t admitted(const std::vector<std::string>& ids, const std::string& release, const Rollout& rollout,
                int64_t now = 0) {
  size_t count = 0;
  for (const std::string& id : ids) count += rollout_admits(id, release, rollout, now) ? 1 : 0;
  return count;
}

TEST(Rollout, ShareGrowsFromItsStartOverItsDays) {
  // Starts at 10 % and covers the remaining 90 points in 10 days. Five days in, 10 + 90 * 5 / 10
  // gives 55; from day ten on it stays at 100. Before the start the share is already the first 10
  // %.
  Rollout growing;
  growing.percent = 10.0;
  growing.start = 1000000;
  growing.days = 10.0;
  struct Case {
    Rollout rollout;
    int64_t now;
    double share;
  };
  const Case cases[] = {
      {share_of(0.0), 0, 0.0},
      {share_of(10.0), 0, 10.0},
      {share_of(100.0), 0, 100.0},
      {growing, 0, 10.0},
      {growing, 1000000, 10.0},
      {growing, 1000000 + 5 * 86400, 55.0},
      {growing, 1000000 + 10 * 86400, 100.0},
      {growing, 1000000 + 400 * 86400, 100.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(rollout_share(c.rollout, c.now), c.share) << c.now;
}

// 1,000 ids against each share: within 3 points of it, every id answering the same every time,
// and no id admitted at a share dropping out at a larger one.
TEST(Rollout, SharesAdmitTheirShareOfIdsConsistently) {
  const std::vector<std::string> ids = fixed_ids(1000, 20270103);
  const std::string release = "game 1.3.0";
  std::vector<bool> before(ids.size(), false);
  // The shares must rise: each pass compares an id with its answer at the share before, so a
  // smaller share later in the list would fail rightly behaving ids.
  for (double percent : {0.0, 1.0, 10.0, 25.0, 50.0, 90.0, 100.0}) {
    const size_t count = admitted(ids, release, share_of(percent));
    std::printf("rollout %5.1f%%: %zu of %zu ids admitted\n", percent, count, ids.size());
    // Of 1,000 ids, one percent is 10, so the expected count is percent * 10 and the 30 allowed
    // either way are the 3 points.
    EXPECT_NEAR(static_cast<double>(count), percent * 10.0, 30.0) << percent;
    for (size_t i = 0; i < ids.size(); ++i) {
      const bool in = rollout_admits(ids[i], release, share_of(percent), 0);
      // A second ask at a far later time must give the same answer, because a share that does not
      // grow leaves the clock no part in the draw.
      EXPECT_EQ(in, rollout_admits(ids[i], release, share_of(percent), 1 << 30)) << ids[i];
      if (before[i]) {
        EXPECT_TRUE(in) << ids[i] << " left the rollout when it grew to " << percent;
      }
      before[i] = in;
    }
  }
  // At the two ends no tolerance applies: a share of 0 lets in nobody and a share of 100 leaves
  // out nobody.
  EXPECT_EQ(admitted(ids, release, share_of(0.0)), 0u);
  EXPECT_EQ(admitted(ids, release, share_of(100.0)), ids.size());
}

// The next release draws afresh: the first tenth of one release is not the first of the next.
TEST(Rollout, EachReleaseDrawsItsOwnShare) {
  const std::vector<std::string> ids = fixed_ids(1000, 7);
  size_t both = 0, first = 0;
  for (const std::string& id : ids) {
    const bool one = rollout_admits(id, "game 1.3.0", share_of(10.0), 0);
    first += one ? 1 : 0;
    both += one && rollout_admits(id, "game 1.3.1", share_of(10.0), 0) ? 1 : 0;
  }
  // Separate draws would let about 100 ids into the first release and about 10 of those into the
  // second. A draw that ignored the release would make both counts equal, so half is a wide limit
  // that still tells the two apart.
  EXPECT_LT(both, first / 2) << "of " << first;
}

TEST(Rollout, FreshIdsAreRandomAndOfOneShape) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = make_rollout_id();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // With 32 random hex digits a repeat among 200 ids is out of the question in practice, so a
  // smaller set means the ids are not random.
  EXPECT_EQ(seen.size(), 200u);
  // The measure of fresh installs: the fixed ids above hold the share to 3 points; fresh ones vary
  // from run to run, so only a far miss fails here.
  std::vector<std::string> fresh;
  for (int i = 0; i < 1000; ++i) fresh.push_back(make_rollout_id());
  const size_t count = admitted(fresh, "game 1.3.0", share_of(10.0));
  std::printf("rollout 10%% of 1000 fresh ids: %zu admitted\n", count);
  // The count of a fair 10 % draw over 1,000 ids strays by about 9.5 as a standard deviation, so
  // 60 is over six of them and chance alone will hardly fail this.
  EXPECT_NEAR(static_cast<double>(count), 100.0, 60.0);
}

class RolloutIdFile : public ::testing::Test {
 protected:
  TempDir folder;
  std::filesystem::path record() const { return folder / in_updates_folder(rollout_id_name); }
  void SetUp() override { std::filesystem::create_directories(folder / std::string(updates_folder_name)); }
};

TEST_F(RolloutIdFile, MadeOnceAndKept) {
  const std::string id = read_or_make_rollout_id(folder.path());
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(read_file(record()), id + "\n");
  // The second call must read the id back; a new one would put the install at another place in the
  // draw of each release.
  EXPECT_EQ(read_or_make_rollout_id(folder.path()), id);
  // The name beside the record used for staging must be free again once the id is kept.
  EXPECT_FALSE(std::filesystem::exists(staged_file_path(record())));
}

TEST_F(RolloutIdFile, DamagedRecordIsRemade) {
  // The third text is a well-shaped id without its line end, the fourth has capitals and the fifth
  // has a second line. Each is near enough to a good record to slip through a looser check.
  for (const std::string damaged : {"", "\n", "0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF\n",
                                    "0123456789abcdef0123456789abcdef\nmore\n", "not an id at all\n"}) {
    write_file(record(), damaged);
    const std::string id = read_or_make_rollout_id(folder.path());
    ASSERT_EQ(id.size(), 32u) << damaged;
    EXPECT_EQ(read_file(record()), id + "\n") << damaged;
  }
}

// A record that exists and cannot be read gives no id, rather than a new one at every check.
TEST_F(RolloutIdFile, UnreadableRecordGivesNoId) {
  // A folder at the record's name exists but cannot be read as a file, which sets this case apart
  // from a missing or damaged record.
  std::filesystem::create_directories(record());
  EXPECT_EQ(read_or_make_rollout_id(folder.path()), "");
  EXPECT_TRUE(std::filesystem::is_directory(record()));
}

// Without a working folder that can be written, the id serves the run it was made in.
TEST_F(RolloutIdFile, UnwritableFolderStillGivesAnId) {
  // A file where the folder should be stops the write for root as well, whom permission bits would
  // not stop.
  std::filesystem::remove_all(folder / std::string(updates_folder_name));
  write_file(folder / std::string(updates_folder_name), "a file where the folder should be");
  EXPECT_EQ(read_or_make_rollout_id(folder.path()).size(), 32u);
}

// --- which releases an install sees -------------------------------------------------------------

ManifestEntry release(const std::string& version, std::optional<double> percent = std::nullopt,
                      const std::string& required_below = "") {
  // The address and the digest are fillers: these tests compare versions and offers, and download
  // nothing.
  ManifestEntry entry;
  entry.version = version;
  entry.url = "https://127.0.0.1:1/" + version + ".zip";
  entry.sha256 = std::string(64, 'a');
  if (percent) entry.rollout = share_of(*percent);
  entry.required_below = required_below;
  return entry;
}

// An id each staged release of these cases leaves out at 10 % and takes at 90 %.
std::string id_outside(const std::vector<std::string>& releases) {
  // About 8 ids in 10 lie between the 10 % and 90 % marks for one release, and about 64 in 100 for
  // two, so one turns up early. If none did, the empty result would stop the caller at its
  // assertion.
  for (const std::string& id : fixed_ids(1000, 99)) {
    bool fits = true;
    for (const std::string& r : releases)
      fits = fits && !rollout_admits(id, r, share_of(10.0), 0) && rollout_admits(id, r, share_of(90.0), 0);
    if (fits) return id;
  }
  return {};
}

TEST(SelectReleases, ChannelRolloutAndRequiredDecideTheOfferedGame) {
  // The names must be the text the selection itself draws with, kind and version. With another
  // text the id's place in the draw would be a different one and the staged rows would mean
  // nothing.
  const std::string id = id_outside({"game 1.3.0", "game 1.4.0-beta1"});
  ASSERT_FALSE(id.empty());
  struct Case {
    const char* name;
    std::optional<ManifestEntry> stable;
    std::optional<ManifestEntry> beta;
    std::string channel;
    std::string installed;
    bool installed_present;
    bool skip_staging;
    std::string rollout_id;
    std::string offered;  // empty: none
  };
  // The staged rows rest on the id being out at 10 % and in at 90 %. An install at 1.2.0 is below
  // 1.2.5, so that release is required and skips the draw; with a bound of 1.2.0 it is not below,
  // and the draw leaves it out. A share of 0 overrides the player's ask, a required release and a
  // first install alike.
  const Case cases[] = {
      {"plain stable", release("1.3.0"), std::nullopt, "stable", "1.2.0", true, false, id, "1.3.0"},
      {"stable ignores beta", release("1.3.0"), release("1.4.0-beta1"), "stable", "1.2.0", true, false, id, "1.3.0"},
      {"beta takes its newer build", release("1.3.0"), release("1.4.0-beta1"), "beta", "1.2.0", true, false, id,
       "1.4.0-beta1"},
      {"beta gives way once stable passes it", release("1.4.0"), release("1.4.0-beta1"), "beta", "1.2.0", true, false,
       id, "1.4.0"},
      {"a channel not published follows stable", release("1.3.0"), std::nullopt, "nightly", "1.2.0", true, false, id,
       "1.3.0"},
      {"left out of 10 %", release("1.3.0", 10.0), std::nullopt, "stable", "1.2.0", true, false, id, ""},
      {"taken at 90 %", release("1.3.0", 90.0), std::nullopt, "stable", "1.2.0", true, false, id, "1.3.0"},
      {"beta staged, stable not", release("1.3.0"), release("1.4.0-beta1", 10.0), "beta", "1.2.0", true, false, id,
       "1.3.0"},
      {"the player asked", release("1.3.0", 10.0), std::nullopt, "stable", "1.2.0", true, true, id, "1.3.0"},
      {"required here", release("1.3.0", 10.0, "1.2.5"), std::nullopt, "stable", "1.2.0", true, false, id, "1.3.0"},
      {"required only below", release("1.3.0", 10.0, "1.2.0"), std::nullopt, "stable", "1.2.0", true, false, id, ""},
      {"nothing installed to keep", release("1.3.0", 10.0), std::nullopt, "stable", "", false, false, id, "1.3.0"},
      {"no id: staged waits", release("1.3.0", 90.0), std::nullopt, "stable", "1.2.0", true, false, "", ""},
      {"share 0 stops the player's ask", release("1.3.0", 0.0), std::nullopt, "stable", "1.2.0", true, true, id, ""},
      {"share 0 stops a required one", release("1.3.0", 0.0, "1.3.0"), std::nullopt, "stable", "1.2.0", true, false, id,
       ""},
      {"share 0 stops a first install", release("1.3.0", 0.0), std::nullopt, "stable", "", false, false, id, ""},
  };
  for (const Case& c : cases) {
    UpdateManifest published;
    published.game = c.stable;
    // Indexing the map makes the channel, so it is done just for rows that have a beta; otherwise
    // the channel would count as published.
    if (c.beta) published.channels["beta"].game = c.beta;
    ReleaseChoice choice;
    choice.channel = c.channel;
    choice.rollout_id = c.rollout_id;
    choice.skip_staging = c.skip_staging;
    choice.game_installed = c.installed_present;
    choice.installed_game_version = c.installed;
    std::vector<std::string> notes;
    const UpdateManifest seen = select_releases(published, choice, notes);
    EXPECT_EQ(seen.game ? seen.game->version : std::string(), c.offered) << c.name;
    // The choice changes the offered game but keeps the published channels in the result.
    EXPECT_EQ(seen.channels.size(), published.channels.size()) << c.name;
  }
}

// Leaving beta for stable: stable's older build is what the manifest offers, but never as an update
// of the newer beta build installed, and its downgrade mark does not make it one either.
TEST(SelectReleases, LeavingBetaNeverTakesTheInstallBack) {
  UpdateManifest published;
  published.game = release("1.3.0");
  published.game->downgrade = true;
  published.channels["beta"].game = release("1.4.0-beta1");
  ReleaseChoice choice;
  // Neither entry is staged, so the choice can do without a rollout id.
  choice.channel = "stable";
  choice.game_installed = true;
  choice.installed_game_version = "1.4.0-beta1";
  std::vector<std::string> notes;
  const UpdateManifest seen = select_releases(published, choice, notes);
  ASSERT_TRUE(seen.game);
  // The offer is still there, at 1.3.0; what keeps the install is that 1.3.0 does not compare as
  // newer than 1.4.0-beta1.
  EXPECT_FALSE(is_newer_version(seen.game->version, choice.installed_game_version));
  published.game = release("1.4.0");
  EXPECT_EQ(select_releases(published, choice, notes).game->version, "1.4.0") << "until stable passes it";
}

TEST(SelectReleases, RequiredMeansBelowTheGivenVersion) {
  struct Case {
    std::string required_below, installed;
    bool required;
  };
  // An empty bound requires nothing, while an empty installed version counts as below a bound. A
  // pre-release sorts under its release, so 1.2.0-rc1 is below 1.2.0, and 1.2.0 itself is not.
  const Case cases[] = {{"", "1.0.0", false},         {"1.2.0", "1.1.9", true}, {"1.2.0", "1.2.0", false},
                        {"1.2.0", "1.2.0-rc1", true}, {"1.2.0", "", true},      {"1.2.0", "2.0", false}};
  for (const Case& c : cases)
    EXPECT_EQ(update_required(release("1.3.0", std::nullopt, c.required_below), c.installed), c.required)
        << c.required_below << " " << c.installed;
}

}  // namespace
}  // namespace orvale::test
