// verify-site: a published release checked as a launcher would check it, one line per problem.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "devtool/command.h"
#include "net/http_fetch.h"
#include "platform/sha256.h"
#include "update/changelog.h"
#include "update/json_document.h"
#include "update/manifest.h"
#include "update/manifest_signature.h"
#include "update/minisign.h"
#include "update/update_key_stamp.h"
#include "update/update_messages.h"

namespace orvale::devtool {

namespace {

namespace fs = std::filesystem;

// A scratch folder of its own, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      fs::path candidate = fs::temp_directory_path() / ("orvale-verify-site-" + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(candidate, ec)) path_ = candidate;
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool read_bytes(const fs::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return static_cast<bool>(in) || in.eof();
}

// Where the documents and archives of the release come from: the server, or the folder it serves.
class Site {
 public:
  explicit Site(std::string where) : where_(std::move(where)) {
    remote_ = where_.starts_with("http://") || where_.starts_with("https://");
    if (remote_ && !where_.ends_with(".json")) where_ += where_.ends_with("/") ? "latest.json" : "/latest.json";
  }
  std::string manifest_address() const { return remote_ ? where_ : (fs::path(where_) / "latest.json").string(); }

  // A document into memory; false with the reason.
  bool fetch(const std::string& address, std::string& body, std::string& reason) const {
    if (remote_) return HttpFetch(address, &body, nullptr, nullptr, nullptr, reason);
    if (read_bytes(local_file(address), body)) return true;
    reason = "cannot read " + local_file(address).string();
    return false;
  }
  // An archive into `file` (from the server), or its path in the folder.
  bool fetch_file(const std::string& address, const fs::path& scratch, fs::path& file, std::string& reason) const {
    if (!remote_) {
      file = local_file(address);
      if (fs::is_regular_file(file)) return true;
      reason = "cannot read " + file.string();
      return false;
    }
    file = scratch / "archive.zip";
    return HttpFetch(address, nullptr, &file, nullptr, nullptr, reason);
  }

 private:
  // The folder's file for an address: the manifest itself, or the last part of a URL the manifest
  // names (make-release writes them as the base URL and the file's name).
  fs::path local_file(const std::string& address) const {
    if (address == manifest_address()) return address;
    std::string name = address.substr(address.find_last_of('/') + 1);
    std::string decoded;
    for (size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '%' && i + 2 < name.size()) {
        decoded += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += name[i];
      }
    }
    return fs::path(where_) / decoded;
  }

  std::string where_;
  bool remote_ = false;
};

// The problems found so far, printed as they come.
struct Findings {
  int count = 0;
  void problem(const std::string& line) {
    ++count;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
};

std::string key_line(const std::string& argument) {
  std::error_code ignored;
  if (!fs::is_regular_file(argument, ignored)) return argument;
  std::string text;
  read_bytes(argument, text);  // a minisign .pub file: the key is its second line
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The text after `prefix` up to the NUL that ends a stamp, for every stamp in the bytes; the
// launcher's version stamp (launcher/main.cpp) and its update keys (update/update_key_stamp.h).
std::vector<std::string> stamps(const std::string& bytes, std::string_view prefix) {
  std::vector<std::string> found;
  for (size_t at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + 1)) {
    const size_t end = bytes.find('\0', at + prefix.size());
    if (end != std::string::npos && end - at - prefix.size() <= 1024)
      found.push_back(bytes.substr(at + prefix.size(), end - at - prefix.size()));
  }
  return found;
}

// One entry of the manifest as the launchers read it: "game", "launcher", or one system's launcher
// under "launchers", whose archive must hold that system's executable.
struct SiteEntry {
  std::string label;                     // "game 1.2.0", "launcher 1.0.2 (linux)"
  std::string key;                       // where it is in the manifest: "game", "launcher", "launchers.linux"
  std::optional<ManifestEntry> entry;    // absent when launchers ignore it
  std::vector<std::string> executables;  // the launcher executables one of which must be at the top
};

// The executable at the top of the launcher's archive: its version and the keys it trusts.
void check_launcher_executable(const SiteEntry& site_entry, const fs::path& archive, const fs::path& scratch,
                               const std::string& signing_key, Findings& findings) {
  const ManifestEntry& entry = *site_entry.entry;
  const std::string& what = site_entry.label;
  const fs::path unpacked = scratch / "launcher";
  std::vector<fs::path> written;
  std::string message;
  if (!extract_archive(archive, unpacked, written, message)) {
    findings.problem(what + ": its archive cannot be unpacked: " + message);
    return;
  }
  bool any = false;
  for (const std::string& name : site_entry.executables) {
    std::string bytes;
    if (!fs::is_regular_file(unpacked / name) || !read_bytes(unpacked / name, bytes)) continue;
    any = true;
    const std::string file = what + ": " + name;
    const std::vector<std::string> versions = stamps(bytes, "orvale-launcher-version=");
    if (versions.empty()) {
      findings.problem(file + " carries no version stamp");
    } else if (versions.front() != entry.version) {
      findings.problem(file + " is launcher " + versions.front() +
                       ": every launcher would download it again at every start");
    }
    if (signing_key.empty()) continue;
    const std::vector<std::string> keys = stamps(bytes, update_key_stamp_prefix);
    if (keys.empty()) {
      findings.problem(file + " names no update keys (a launcher older than its key stamp)");
    } else if (keys.front().empty()) {
      findings.problem(file + " checks no signatures: after its self-update every player's launcher would " +
                       "accept any manifest");
    } else if (("," + keys.front() + ",").find("," + signing_key + ",") == std::string::npos) {
      findings.problem(file + " trusts update key " + keys.front() + ", not " + signing_key +
                       " that signs the manifest: after its self-update every player's launcher would refuse " +
                       "the next manifest");
    }
  }
  if (!any) {
    std::string names;
    for (const std::string& name : site_entry.executables) names += (names.empty() ? "" : " or ") + name;
    findings.problem(what + ": no " + names + " at the top of its archive");
  }
}

void check_entry(const Site& site, const SiteEntry& site_entry, const std::string& signing_key, Findings& findings) {
  const ManifestEntry& entry = *site_entry.entry;
  const std::string& what = site_entry.label;
  ScratchFolder scratch;
  fs::path archive;
  std::string reason;
  if (!site.fetch_file(entry.url, scratch.path(), archive, reason)) {
    findings.problem(what + ": its archive cannot be fetched from " + entry.url + ": " + reason);
    return;
  }
  std::error_code ec;
  const uintmax_t size = fs::file_size(archive, ec);
  if (entry.bytes != 0 && size != entry.bytes)
    findings.problem(what + ": its archive is " + std::to_string(size) + " bytes, the manifest says " +
                     std::to_string(entry.bytes));
  const std::string digest = platform::sha256_file(archive);
  if (digest != entry.sha256) {
    findings.problem(what + ": its archive's sha256 is " + digest + ", the manifest says " + entry.sha256);
    return;  // launchers never unpack it
  }
  if (!site_entry.executables.empty())
    check_launcher_executable(site_entry, archive, scratch.path(), signing_key, findings);
}

// The signature with the given keys: the id of the key that made it, or empty (a finding).
std::string check_signature(const Site& site, const std::string& body, const std::vector<std::string>& keys,
                            Findings& findings) {
  std::string signature, reason;
  if (!site.fetch(site.manifest_address() + ".minisig", signature, reason)) {
    findings.problem("latest.json.minisig: missing (" + reason + "): launchers with a key refuse the manifest");
    return {};
  }
  std::vector<std::string_view> key_views(keys.begin(), keys.end());
  if (!verify_minisign_with_any(body, signature, key_views, reason)) {
    findings.problem("latest.json.minisig: " + reason);
    return {};
  }
  MinisignSignature read;
  read_minisign_signature(signature, read, reason);
  return key_id_text(read.key_id);
}

void check_changelog(const Site& site, const UpdateManifest& manifest, bool signed_site, Findings& findings) {
  if (manifest.changelog_url.empty()) return;
  std::string body, reason;
  if (!site.fetch(manifest.changelog_url, body, reason)) {
    findings.problem("changelog: cannot be fetched from " + manifest.changelog_url + ": " + reason);
    return;
  }
  platform::Sha256 hash;
  hash.add(body.data(), body.size());
  const std::string digest = hash.finish();
  if (manifest.changelog_sha256.empty()) {
    if (signed_site)
      findings.problem(std::string("changelog: latest.json names no changelog_sha256: launchers with a key show \"") +
                       update_messages::unverified_changelog + "\"");
  } else if (digest != manifest.changelog_sha256) {
    findings.problem("changelog: its sha256 is " + digest + ", the manifest says " + manifest.changelog_sha256);
  }
  bool unreadable = false;
  read_changelog(body, unreadable);
  if (unreadable) findings.problem("changelog: the launcher cannot read all of it");
}

// An entry object read as the launcher reads its entries: the manifest reader's own rule, on a
// document that holds only that object.
std::optional<ManifestEntry> read_as_launchers_do(const char* kind, const nlohmann::json& object) {
  UpdateManifest read;
  std::string ignored;
  if (!read_manifest(nlohmann::json{{kind, object}}.dump(), read, ignored)) return std::nullopt;
  return std::string(kind) == "game" ? read.game : read.launcher;
}

// Every entry the manifest names: the game, each system's launcher under "launchers" (which
// launchers of that system read first) and "launcher" (which older ones read alone), that one left
// out where it names the same archive as a system's own entry.
std::vector<SiteEntry> site_entries(const nlohmann::json& top) {
  std::vector<SiteEntry> entries;
  auto add = [&entries](const std::string& key, const char* kind, const nlohmann::json& object,
                        std::vector<std::string> executables, const std::string& system) {
    SiteEntry entry{"", key, read_as_launchers_do(kind, object), std::move(executables)};
    entry.label = std::string(kind) + (entry.entry ? " " + entry.entry->version : std::string()) +
                  (system.empty() ? "" : " (" + system + ")");
    entries.push_back(std::move(entry));
  };
  const std::vector<std::string> any_system = {"Launcher", "Launcher.exe"};
  auto systems = top.find("launchers");
  if (systems != top.end() && systems->is_object()) {
    for (const auto& [system, object] : systems->items()) {
      const std::vector<std::string> executables = system == "linux"     ? std::vector<std::string>{"Launcher"}
                                                   : system == "windows" ? std::vector<std::string>{"Launcher.exe"}
                                                                         : any_system;
      add("launchers." + system, "launcher", object, executables, system);
    }
  }
  auto plain = top.find("launcher");
  const bool same_as_a_system = plain != top.end() && systems != top.end() && systems->is_object() &&
                                std::any_of(systems->begin(), systems->end(),
                                            [&](const auto& o) { return o == *plain; });
  if (plain != top.end() && !same_as_a_system) add("launcher", "launcher", *plain, any_system, "");
  if (auto game = top.find("game"); game != top.end()) add("game", "game", *game, {}, "");
  return entries;
}

int verify_site_command(const Args& args) {
  const char* usage = "verify-site URL_OR_FOLDER [--key PUBLIC_KEY]...";
  if (args.empty()) return usage_error(usage);
  std::vector<std::string> keys;
  for (size_t i = 1; i < args.size(); i += 2) {
    if (args[i] != "--key" || i + 1 >= args.size()) return usage_error(usage);
    keys.push_back(key_line(args[i + 1]));
  }
  if (keys.empty())
    for (std::string_view key : trusted_update_keys()) keys.emplace_back(key);

  Findings findings;
  const Site site(args[0]);
  std::string body, reason;
  if (!site.fetch(site.manifest_address(), body, reason)) {
    findings.problem("latest.json: cannot be fetched from " + site.manifest_address() + ": " + reason);
    return 1;
  }
  std::string signing_key;
  if (keys.empty()) {
    std::fprintf(stderr, "verify-site: no key given and none built in: the signature is not checked (--key)\n");
  } else {
    signing_key = check_signature(site, body, keys, findings);
  }
  UpdateManifest manifest;
  std::string problem;
  if (!read_manifest(body, manifest, problem)) {
    findings.problem("latest.json: launchers refuse it: " + problem);
    return 1;
  }
  if (!keys.empty() && manifest.serial == 0)
    findings.problem("latest.json: no serial: launchers with a key that have accepted one refuse this manifest");
  if (manifest.expires_at && std::time(nullptr) >= *manifest.expires_at)
    findings.problem("latest.json: expired at " + utc_time_text(*manifest.expires_at) +
                     ": launchers with a key refuse it (re-sign it)");
  nlohmann::json top;
  parse_json_document(body, top, problem);  // read_manifest has read it already
  for (const SiteEntry& entry : site_entries(top)) {
    if (entry.entry) {
      check_entry(site, entry, signing_key, findings);
    } else {
      // An incomplete entry is simply not offered.
      findings.problem(entry.key +
                       ": the entry lacks a version, a url or a 64-character sha256, so launchers "
                       "ignore it");
    }
  }
  check_changelog(site, manifest, !keys.empty(), findings);
  if (findings.count > 0) return 1;
  std::printf("ok\n");
  return 0;
}

static Registration verify_site_registration("verify-site", verify_site_command);

}  // namespace

}  // namespace orvale::devtool
