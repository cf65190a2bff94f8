#include "update/manifest.h"

#include <cmath>

#include "core/text.h"
#include "platform/names.h"
#include "update/json_document.h"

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
    return value >= 0.0 && value < 18446744073709551616.0 ? static_cast<uint64_t>(value) : 0;
  }
  throw BadManifest{std::string("\"") + key + "\" must be a number, but is " + it->type_name()};
}

std::optional<ManifestEntry> read_entry(const json& top, const char* key) {
  auto it = top.find(key);
  if (it == top.end() || !it->is_object()) return std::nullopt;
  ManifestEntry entry;
  entry.version = string_member(*it, "version");
  entry.url = string_member(*it, "url");
  entry.sha256 = string_member(*it, "sha256");
  ascii_lower_in_place(entry.sha256);
  entry.bytes = size_member(*it, "bytes");
  if (entry.version.empty() || entry.url.empty() || entry.sha256.size() != 64) return std::nullopt;
  return entry;
}

// A launcher archive holds one system's executable, so each system has its own entry under
// "launchers". "launcher" is what launchers before those entries read, and what a system without
// an entry of its own falls back to.
std::optional<ManifestEntry> read_launcher_entry(const json& top) {
  auto it = top.find("launchers");
  if (it != top.end() && it->is_object()) {
    if (auto own = read_entry(*it, launcher_system_name)) return own;
  }
  return read_entry(top, "launcher");
}

}  // namespace

bool read_manifest(std::string_view body, UpdateManifest& manifest, std::string& problem) {
  json top;
  if (!parse_json_document(body, top, problem)) return false;
  if (!top.is_object()) {
    problem = std::string("the top level must be an object, but is ") + top.type_name();
    return false;
  }
  try {
    UpdateManifest read;
    read.launcher = read_launcher_entry(top);
    read.game = read_entry(top, "game");
    read.changelog_url = string_member(top, "changelog_url");
    manifest = std::move(read);
    return true;
  } catch (const BadManifest& bad) {
    problem = bad.problem;
    return false;
  }
}

std::string manifest_summary(const UpdateManifest& manifest) {
  return "manifest: launcher " + (manifest.launcher ? manifest.launcher->version : std::string("-")) +
         ", game " + (manifest.game ? manifest.game->version : std::string("-"));
}

}  // namespace orvale
