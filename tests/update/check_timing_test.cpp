// When the launcher asks the update server again: the server's Retry-After, its record in the
// folder, the window's periodic re-check and its jitter, and the kept documents' record.
#include "update/check_timing.h"

#include <gtest/gtest.h>

#include "core/launcher_paths.h"
#include "support/temp_dir.h"
#include "update/kept_documents.h"

namespace orvale::test {
namespace {

// The functions under test take the current time as an argument, so this fixed value makes
// expected results exact whatever the machine's clock says.
constexpr int64_t now = 1798761600;  // Fri, 01 Jan 2027 00:00:00 GMT
constexpr int64_t day = 24 * 3600;

// The status decides first: 429 and 503 may carry a wait, while the same "120" under 500, 200 or
// 404 gives nothing. A usable value over a day is cut to a day and not dropped, unlike a record in
// the folder, which is ignored when it lies that far ahead.
TEST(ServerWaitUntil, OnlyBusyAnswersWithAUsableValueWithinADay) {
  struct Case {
    int status;
    const char* value;
    std::optional<int64_t> until;
  };
  // Both forms of the value are covered: 120 seconds gives now + 120, and the date three hours
  // after now gives now + 10800. 86401 is one second more than a day, so it comes back as now +
  // 86400. A zero is a usable value that ends at now, but "soon" and an empty value give no wait
  // at all.
  const Case cases[] = {
      {503, "120", now + 120},
      {429, "0", now},
      {429, "Fri, 01 Jan 2027 03:00:00 GMT", now + 3 * 3600},
      {503, "86401", now + day},
      {503, "315360000", now + day},  // ten years
      {503, "Fri, 31 Dec 9999 23:59:59 GMT", now + day},
      {503, "soon", std::nullopt},
      {503, "", std::nullopt},
      {500, "120", std::nullopt},
      {200, "120", std::nullopt},
      {404, "120", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server_wait_until(c.status, c.value, now), c.until) << c.status << " " << c.value;
}

// The record is a decimal time in seconds closed by a line end. Exactly a day ahead still holds;
// one second more is refused, so a record that is far off cannot keep the launcher from asking for
// longer than a day.
TEST(RecordedServerWait, HoldsUntilItsTimeAndNeverMoreThanADay) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // the record's text; nothing: no record
    std::optional<int64_t> wait;
  };
  // The line end is part of the format: a record cut off halfway lacks it, and its shorter number
  // must not pass for a time.
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt},
      {"ahead", std::to_string(now + 600) + "\n", now + 600},
      {"a day ahead", std::to_string(now + day) + "\n", now + day},
      {"over", std::to_string(now - 1) + "\n", std::nullopt},
      {"beyond a day", std::to_string(now + day + 1) + "\n", std::nullopt},
      {"no line end", std::to_string(now + 600), std::nullopt},
      {"words", "soon\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"too many digits", "9999999999999999999999\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // A new folder per case keeps the record of one case from being read by the next, which
    // matters for "none", where no record is written.
    TempDir folder;
    if (c.text) write_file(folder / in_updates_folder(check_not_before_name), *c.text);
    EXPECT_EQ(recorded_server_wait(folder.path(), now), c.wait) << c.name;
  }
  TempDir folder;
  // Nothing has written to this second folder yet, so the updates folder is made before the record
  // goes into it.
  std::filesystem::create_directories(updates_folder_path(folder.path()));
  // The texts above are written by hand; this round trip through the real writer shows that reader
  // and writer agree on the format.
  record_server_wait(folder.path(), now + 300);
  EXPECT_EQ(recorded_server_wait(folder.path(), now), now + 300) << "the record reads back";
}

// The jitter is a fraction from 0 up to but not including 1. It is multiplied by the jitter span,
// rounded down to whole seconds and added to the base interval, so 0.5 adds half the span.
TEST(NextPeriodicCheck, EveryFewHoursSpreadByTheJitter) {
  EXPECT_EQ(next_periodic_check(now, 0.0), now + periodic_check_seconds);
  EXPECT_EQ(next_periodic_check(now, 0.5), now + periodic_check_seconds + periodic_check_jitter_seconds / 2);
  // The product falls just short of the whole span and loses its fraction, which makes one second
  // less than the full span the latest possible result.
  EXPECT_EQ(next_periodic_check(now, 0.9999999999), now + periodic_check_seconds + periodic_check_jitter_seconds - 1);
  // Out of range: held to the window rather than trusted.
  EXPECT_EQ(next_periodic_check(now, 1.0), now + periodic_check_seconds + periodic_check_jitter_seconds - 1);
  // A negative jitter counts as 0, so the check cannot come earlier than the base interval.
  EXPECT_EQ(next_periodic_check(now, -3.0), now + periodic_check_seconds);
}

TEST(PeriodicCheckDue, OnlyWhenDueIdleAndAllowed) {
  // This is the moment the check falls due; the field of the same name in Case is the expected
  // answer.
  const int64_t due = now + 100;
  struct Case {
    const char* name;
    int64_t now;
    std::optional<int64_t> server_wait_until;
    bool busy, in_dialog;
    bool due;
  };
  // Both limits are inclusive: the check runs at the due second itself, and a server wait ending
  // at due + 1 blocks at due but no longer at due + 1. Being busy or in a dialog blocks a check
  // that is otherwise due.
  const Case cases[] = {
      {"due", due, std::nullopt, false, false, true},
      {"later", due + 5000, std::nullopt, false, false, true},
      {"not yet", due - 1, std::nullopt, false, false, false},
      {"busy", due, std::nullopt, true, false, false},
      {"in a dialog", due, std::nullopt, false, true, false},
      {"server wait", due, due + 1, false, false, false},
      {"server wait over", due + 1, due + 1, false, false, true},
  };
  for (const Case& c : cases) {
    PeriodicCheckInputs inputs;
    inputs.now = c.now;
    inputs.due = due;
    inputs.server_wait_until = c.server_wait_until;
    inputs.updater_busy = c.busy;
    inputs.player_in_dialog = c.in_dialog;
    EXPECT_EQ(periodic_check_due(inputs), c.due) << c.name;
  }
}

// The kept set's record: what the writer writes reads back; what it would never write is refused.
TEST(KeptDocuments, RecordReadsBackAndRefusesWhatTheWriterWouldNotWrite) {
  KeptDocuments set;
  set.manifest = {"https://example.invalid/latest.json", "\"1-2\"", "Fri, 01 Jan 2027 00:00:00 GMT",
                  std::string("{\"a\": \"\\u0000\"}\n\r\t", 18)};
  // An empty ETag is valid in a record; the refused texts below show that an empty URL is not.
  set.signature = {"https://example.invalid/latest.json.minisig", "", "Fri, 01 Jan 2027 00:00:00 GMT", "sig\n"};
  set.full_fetch_at = now;
  KeptDocuments back;
  std::string problem;
  ASSERT_TRUE(read_kept_documents(kept_documents_text(set), back, problem)) << problem;
  EXPECT_EQ(back.manifest.body, set.manifest.body);
  EXPECT_EQ(back.manifest.etag, set.manifest.etag);
  EXPECT_EQ(back.signature.last_modified, set.signature.last_modified);
  // The changelog was not set, and a record without one is accepted and reads back as absent. The
  // manifest has no such freedom, as the third refused text shows.
  EXPECT_FALSE(back.changelog.present());
  EXPECT_EQ(back.full_fetch_at, now);

  // After the wrong shapes, the longer texts each break one rule: another version, a time that is
  // not a whole number, a missing last_modified, an empty URL, a line break inside the ETag, and
  // an ETag that is a number.
  const char* refused[] = {
      "",
      "[]",
      "{\"version\": 1, \"full_fetch_at\": 0}",  // no manifest
      "{\"version\": 2, \"full_fetch_at\": 0, \"manifest\": {\"url\": \"u\", \"etag\": \"\", \"last_modified\": \"\", "
      "\"body\": \"\"}}",
      "{\"version\": 1, \"full_fetch_at\": 0.5, \"manifest\": {\"url\": \"u\", \"etag\": \"\", \"last_modified\": "
      "\"\", \"body\": \"\"}}",
      "{\"version\": 1, \"full_fetch_at\": 0, \"manifest\": {\"url\": \"u\", \"etag\": \"\", \"body\": \"\"}}",
      "{\"version\": 1, \"full_fetch_at\": 0, \"manifest\": {\"url\": \"\", \"etag\": \"\", \"last_modified\": \"\", "
      "\"body\": \"\"}}",
      "{\"version\": 1, \"full_fetch_at\": 0, \"manifest\": {\"url\": \"u\", \"etag\": \"a\\nb\", \"last_modified\": "
      "\"\", \"body\": \"\"}}",
      "{\"version\": 1, \"full_fetch_at\": 0, \"manifest\": {\"url\": \"u\", \"etag\": 5, \"last_modified\": \"\", "
      "\"body\": \"\"}}",
  };
  for (const char* text : refused) EXPECT_FALSE(read_kept_documents(text, back, problem)) << text;
}

}  // namespace
}  // namespace orvale::test
