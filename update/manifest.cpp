#include "update/manifest.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "log/log.h"
#include "net/http_parse.h"
#include "platform/names.h"
#include "update/json_document.h"
#include "update/release_channel.h"

namespace orvale {

namespace {

using nlohmann::json;

// The manifest format error, in the reader's own words.
struct BadManifest {
  std::string problem;
};

std::string string_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_string()) throw BadManifest{std::string("\"") + key + "\" must be a string, but is " + it->type_name()};
  return it->get<std::string>();
}

// Sizes only feed the progress display, so a value no download can have (negative, or beyond 64
// bits) counts as "not given" rather than wrapping around into an absurd size.
uint64_t size_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) return 0;  // negative
  if (it->is_number_float()) {
    double value = std::trunc(it->get<double>());
    // The upper bound is 2^64, the first double too large for uint64_t, and casting a value
    // outside the range would be undefined. So 1234.9 gives 1234, -0.5 truncates to -0.0 and gives
    // 0, and 1e20 gives 0.
    return value >= 0.0 && value < 18446744073709551616.0 ? static_cast<uint64_t>(value) : 0;
  }
  throw BadManifest{std::string("\"") + key + "\" must be a number, but is " + it->type_name()};
}

// A value for a problem's description: short, whatever the server sent.
std::string shown(const json& value) {
  if (!value.is_number() && !value.is_string()) return value.type_name();
  std::string text = value.dump();
  return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}

// A serial counts up from 1: a fraction, a negative number or any other type is a signer's mistake
// that must not pass for "no serial".
uint64_t serial_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  throw BadManifest{std::string("\"") + key + "\" must be a whole number of at least 0, but is " + shown(*it)};
}

std::optional<int64_t> time_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  int64_t seconds = 0;
  if (!it->is_string() || !parse_utc_time(it->get<std::string>(), seconds))
    throw BadManifest{std::string("\"") + key + "\" must be a time such as \"2026-01-31T17:05:09Z\", but is " +
                      shown(*it)};
  return seconds;
}

bool flag_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (!it->is_boolean()) throw BadManifest{std::string("\"") + key + "\" must be true or false, but is " + shown(*it)};
  return it->get<bool>();
}

// Where a field that was set aside stood, for its log line ("the game entry", "channel beta's game entry").
struct EntryPlace {
  std::string name;
  std::vector<std::string>& set_aside;
};

bool read_share(const json& value, const char* key, double low, double high, double& share) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_number()) return false;
  share = it->get<double>();
  return share >= low && share <= high;
}

// {"percent": P} or {"percent": P, "start": TIME, "days": D}; false with the reason otherwise.
bool read_rollout(const json& value, Rollout& rollout, std::string& problem) {
  if (!value.is_object()) {
    problem = std::string("it must be an object, but is ") + value.type_name();
    return false;
  }
  if (!read_share(value, "percent", 0.0, 100.0, rollout.percent)) {
    problem = "\"percent\" must be a number from 0 to 100";
    return false;
  }
  const bool has_start = value.contains("start"), has_days = value.contains("days");
  if (has_start != has_days) {
    problem = "\"start\" and \"days\" come together";
    return false;
  }
  if (!has_start) return true;
  int64_t start = 0;
  const json& start_value = value["start"];
  if (!start_value.is_string() || !parse_utc_time(start_value.get<std::string>(), start)) {
    problem = "\"start\" must be a time such as \"2026-01-31T17:05:09Z\"";
    return false;
  }
  if (!read_share(value, "days", 0.0, 3650.0, rollout.days) || rollout.days <= 0.0) {
    problem = "\"days\" must be a number above 0 and at most 3650";
    return false;
  }
  rollout.start = start;
  return true;
}

std::optional<Rollout> rollout_member(const json& object, const EntryPlace& place) {
  auto it = object.find("rollout");
  if (it == object.end()) return std::nullopt;
  Rollout rollout;
  std::string problem;
  if (read_rollout(*it, rollout, problem)) return rollout;
  place.set_aside.push_back("ignoring the rollout of " + place.name + ": " + problem);
  return std::nullopt;
}

// A version as the launcher writes them: numbers and dots, optionally "v" before and "-suffix" after.
bool plain_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  const size_t dash = text.find('-');
  const std::string_view numbers = text.substr(0, dash);
  if (numbers.empty() || numbers.size() > 64 || numbers.front() == '.' || numbers.back() == '.') return false;
  for (char c : numbers)
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  if (dash == std::string_view::npos) return true;
  const std::string_view suffix = text.substr(dash + 1);
  if (suffix.empty() || suffix.size() > 32) return false;
  for (char c : suffix)
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '.') return false;
  return true;
}

std::string required_member(const json& object, const EntryPlace& place) {
  auto it = object.find("required_below");
  if (it == object.end()) return {};
  if (it->is_string() && plain_version(it->get<std::string>())) return it->get<std::string>();
  place.set_aside.push_back("ignoring the required version of " + place.name + ": it must be a version such as " +
                            "\"1.2.0\", but is " + shown(*it));
  return {};
}

// Why a mirror cannot be tried, or empty when it can. `url` is the entry's own address.
std::string mirror_problem(const json& mirror, const std::string& url, const std::vector<std::string>& taken) {
  if (!mirror.is_string()) return std::string("not text but ") + mirror.type_name();
  const std::string& text = mirror.get_ref<const std::string&>();
  const std::optional<http::Url> address = http::parse_url(text);
  if (!address) return "not a usable address";
  // The rule of redirects: an https download never goes on over plain http.
  const std::optional<http::Url> own = http::parse_url(url);
  if (own && own->secure && !address->secure) return "plain http beside an https url";
  if (text == url || std::find(taken.begin(), taken.end(), text) != taken.end()) return "listed twice";
  return {};
}

// A list that cannot be used is set aside with a line, never failing the check: the entry's own
// url still works for every launcher.
std::vector<std::string> mirror_member(const json& object, const std::string& url, const EntryPlace& place) {
  auto it = object.find("mirrors");
  if (it == object.end()) return {};
  if (!it->is_array()) {
    place.set_aside.push_back("ignoring the mirrors of " + place.name + ": not a list but " + shown(*it));
    return {};
  }
  if (it->size() > mirror_limit)
    place.set_aside.push_back(place.name + " lists " + std::to_string(it->size()) + " mirrors: only the first " +
                              std::to_string(mirror_limit) + " are tried");
  std::vector<std::string> mirrors;
  for (size_t i = 0; i < std::min(it->size(), mirror_limit); ++i) {
    const json& mirror = (*it)[i];
    const std::string problem = mirror_problem(mirror, url, mirrors);
    if (problem.empty())
      mirrors.push_back(mirror.get<std::string>());
    else
      place.set_aside.push_back("ignoring mirror " + std::to_string(i + 1) + " of " + place.name + " (" +
                                shown(mirror) + "): " + problem);
  }
  return mirrors;
}

// A game entry's file list is an addition older launchers never read: one that is not usable
// leaves the entry as it would be without it, and the log says why.
std::optional<FileListReference> read_file_list_reference(const json& entry, const EntryPlace& place) {
  auto it = entry.find("file_list");
  if (it == entry.end()) return std::nullopt;
  FileListReference reference;
  std::string problem;
  try {
    if (!it->is_object()) throw BadManifest{std::string("it must be an object, but is ") + it->type_name()};
    reference.url = string_member(*it, "url");
    reference.sha256 = string_member(*it, "sha256");
    ascii_lower_in_place(reference.sha256);
    reference.bytes = size_member(*it, "bytes");
    if (reference.url.empty())
      problem = "it has no \"url\"";
    else if (reference.sha256.size() != 64 ||
             reference.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
      problem = "its \"sha256\" is not 64 hex digits";
  } catch (const BadManifest& bad) {
    problem = bad.problem;
  }
  if (problem.empty()) return reference;
  place.set_aside.push_back("ignoring the file list of " + place.name + ": " + problem);
  return std::nullopt;
}

std::optional<ManifestEntry> read_entry(const json& top, const char* key, std::vector<std::string>& set_aside,
                                        const std::string& where = "") {
  auto it = top.find(key);
  if (it == top.end() || !it->is_object()) return std::nullopt;
  const EntryPlace place{where + "the " + key + " entry", set_aside};
  ManifestEntry entry;
  entry.version = string_member(*it, "version");
  entry.url = string_member(*it, "url");
  entry.sha256 = string_member(*it, "sha256");
  ascii_lower_in_place(entry.sha256);
  entry.bytes = size_member(*it, "bytes");
  entry.downgrade = flag_member(*it, "downgrade");
  entry.rollout = rollout_member(*it, place);
  entry.required_below = required_member(*it, place);
  if (entry.version.empty() || entry.url.empty() || entry.sha256.size() != 64) return std::nullopt;
  entry.mirrors = mirror_member(*it, entry.url, place);
  if (std::string_view(key) == "game") entry.file_list = read_file_list_reference(*it, place);
  return entry;
}

// A launcher archive holds one system's executable, so each system has its own entry under
// "launchers". "launcher" is what launchers before those entries read, and what a system without
// an entry of its own falls back to.
std::optional<ManifestEntry> read_launcher_entry(const json& top, std::vector<std::string>& set_aside,
                                                 const std::string& where = "") {
  auto it = top.find("launchers");
  if (it != top.end() && it->is_object()) {
    if (auto own = read_entry(*it, launcher_system_name, set_aside, where)) return own;
  }
  return read_entry(top, "launcher", set_aside, where);
}

// The other channels, each shaped like the top level's entries. A channel that cannot be read is
// left out alone: the stable entries, which every launcher reads, must not depend on it.
std::map<std::string, ChannelReleases> read_channels(const json& top, std::vector<std::string>& set_aside) {
  std::map<std::string, ChannelReleases> channels;
  auto it = top.find("channels");
  if (it == top.end()) return channels;
  if (!it->is_object()) {
    set_aside.push_back(std::string("ignoring \"channels\": it must be an object, but is ") + it->type_name());
    return channels;
  }
  for (const auto& [name, value] : it->items()) {
    if (!is_channel_name(name) || name == stable_channel) {
      set_aside.push_back("ignoring channel " + shown(json(name)) + ": " +
                          (name == stable_channel ? std::string("the top-level entries are that channel")
                                                  : std::string(channel_name_rule)));
      continue;
    }
    if (!value.is_object()) {
      set_aside.push_back("ignoring channel " + name + ": it must be an object, but is " + value.type_name());
      continue;
    }
    try {
      const std::string where = "channel " + name + "'s ";
      ChannelReleases releases{read_launcher_entry(value, set_aside, where),
                               read_entry(value, "game", set_aside, where)};
      channels.emplace(name, std::move(releases));
    } catch (const BadManifest& bad) {
      set_aside.push_back("ignoring channel " + name + ": " + bad.problem);
    }
  }
  return channels;
}

}  // namespace

bool read_manifest(std::string_view body, UpdateManifest& manifest, std::string& problem,
                   std::vector<std::string>* set_aside) {
  std::vector<std::string> unused;
  std::vector<std::string>& aside = set_aside ? *set_aside : unused;
  json top;
  if (!parse_json_document(body, top, problem)) return false;
  if (!top.is_object()) {
    problem = std::string("the top level must be an object, but is ") + top.type_name();
    return false;
  }
  try {
    UpdateManifest read;
    read.launcher = read_launcher_entry(top, aside);
    read.game = read_entry(top, "game", aside);
    read.changelog_url = string_member(top, "changelog_url");
    read.changelog_sha256 = string_member(top, "changelog_sha256");
    ascii_lower_in_place(read.changelog_sha256);
    read.serial = serial_member(top, "serial");
    read.expires_at = time_member(top, "expires");
    read.channels = read_channels(top, aside);
    manifest = std::move(read);
    return true;
  } catch (const BadManifest& bad) {
    problem = bad.problem;
    return false;
  }
}

bool parse_utc_time(std::string_view text, int64_t& seconds) {
  // Exactly "YYYY-MM-DDTHH:MM:SSZ": digits where the shape has 'd', the other characters as written.
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  auto number = [text](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                            day{static_cast<unsigned>(number(8, 2))}};
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return false;
  seconds = sys_days(date).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

std::string utc_time_text(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds(seconds)};
  const sys_days date = floor<days>(moment);
  const year_month_day ymd{date};
  const hh_mm_ss<std::chrono::seconds> time{moment - date};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string manifest_summary(const UpdateManifest& manifest) {
  return "manifest: launcher " + (manifest.launcher ? manifest.launcher->version : std::string("-")) +
         ", game " + (manifest.game ? manifest.game->version : std::string("-"));
}

}  // namespace orvale
