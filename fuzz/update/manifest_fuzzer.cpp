// Any bytes a server sends as the manifest: the reader must neither crash nor hand out an entry
// or mirror the update run could not use. Staged-release fields come out within their ranges,
// channels by plain names; the selection of what an install sees offers only entries the manifest
// has; what is set aside is one log line each.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http_parse.h"
#include "update/manifest.h"
#include "update/release_channel.h"
#include "update/release_selection.h"

namespace {

bool usable(const std::optional<orvale::ManifestEntry>& entry) {
  if (!entry) return true;
  if (entry->version.empty() || entry->url.empty() || entry->sha256.size() != 64) return false;
  for (char c : entry->sha256) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  if (entry->rollout) {
    const orvale::Rollout& r = *entry->rollout;
    if (!(r.percent >= 0.0 && r.percent <= 100.0)) return false;
    if (r.start && !(r.days > 0.0 && r.days <= 3650.0)) return false;
    if (!r.start && r.days != 0.0) return false;
  }
  // Mirrors: a few usable addresses, none twice, none plain beside an https url.
  if (entry->mirrors.size() > orvale::mirror_limit) return false;
  const auto own = orvale::http::parse_url(entry->url);
  for (size_t i = 0; i < entry->mirrors.size(); ++i) {
    const auto mirror = orvale::http::parse_url(entry->mirrors[i]);
    if (!mirror || (own && own->secure && !mirror->secure) || entry->mirrors[i] == entry->url) return false;
    for (size_t j = 0; j < i; ++j)
      if (entry->mirrors[j] == entry->mirrors[i]) return false;
  }
  return entry->required_below.size() <= 64 + 1 + 32;
}

bool one_of(const std::optional<orvale::ManifestEntry>& chosen, const std::optional<orvale::ManifestEntry>& a,
            const std::optional<orvale::ManifestEntry>* b) {
  if (!chosen) return true;
  return (a && a->version == chosen->version && a->url == chosen->url) ||
         (b && *b && (*b)->version == chosen->version && (*b)->url == chosen->url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  orvale::UpdateManifest manifest;
  std::string problem;
  std::vector<std::string> set_aside;
  if (!orvale::read_manifest(body, manifest, problem, &set_aside)) {
    if (problem.empty()) std::abort();
    return 0;
  }
  for (const std::string& line : set_aside)
    if (line.empty() || line.find('\n') != std::string::npos) std::abort();
  if (!usable(manifest.launcher) || !usable(manifest.game)) std::abort();
  for (const auto& [name, releases] : manifest.channels) {
    if (!orvale::is_channel_name(name) || name == orvale::stable_channel) std::abort();
    if (!usable(releases.launcher) || !usable(releases.game)) std::abort();
  }
  for (const char* channel : {"stable", "beta"}) {
    orvale::ReleaseChoice choice;
    choice.channel = channel;
    choice.rollout_id = "0123456789abcdef0123456789abcdef";
    choice.now = 1798761600;
    choice.game_installed = size % 2 == 0;
    choice.installed_game_version = "1.0";
    std::vector<std::string> notes;
    const orvale::UpdateManifest seen = orvale::select_releases(manifest, choice, notes);
    auto beta = manifest.channels.find("beta");
    const orvale::ChannelReleases* other = std::string(channel) == "beta" && beta != manifest.channels.end()
                                               ? &beta->second
                                               : nullptr;
    if (!one_of(seen.launcher, manifest.launcher, other ? &other->launcher : nullptr) ||
        !one_of(seen.game, manifest.game, other ? &other->game : nullptr))
      std::abort();
  }
  for (char c : manifest.changelog_sha256) {
    if (c >= 'A' && c <= 'Z') std::abort();
  }
  // An expiry read from the text gives that text back, and it reads again as the same time.
  if (manifest.expires_at) {
    int64_t again = 0;
    if (!orvale::parse_utc_time(orvale::utc_time_text(*manifest.expires_at), again) || again != *manifest.expires_at)
      std::abort();
  }
  if (orvale::manifest_summary(manifest).rfind("manifest: launcher ", 0) != 0) std::abort();
  return 0;
}
