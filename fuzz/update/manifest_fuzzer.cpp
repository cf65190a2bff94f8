// Any bytes a server sends as the manifest: the reader must neither crash nor hand out an entry
// the update run could not use.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  orvale::UpdateManifest manifest;
  std::string problem;
  if (!orvale::read_manifest(body, manifest, problem)) {
    if (problem.empty()) std::abort();
    return 0;
  }
  for (const auto& entry : {manifest.launcher, manifest.game}) {
    if (!entry) continue;
    if (entry->version.empty() || entry->url.empty() || entry->sha256.size() != 64) std::abort();
    for (char c : entry->sha256) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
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
