#include "update/check_documents.h"

#include "log/log.h"
#include "net/fetch_messages.h"
#include "update/changelog.h"
#include "update/check_timing.h"
#include "update/document_fetch.h"
#include "update/manifest.h"
#include "update/manifest_freshness.h"
#include "update/manifest_signature.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

// One check's fetches, revalidating against the kept set while the manifest has not changed, and
// gathering the server's requests to wait.
class Fetches {
 public:
  Fetches(const CheckSource& source, const KeptDocuments* kept, CheckedDocuments& out)
      : source_(source), kept_(kept), out_(out) {}

  // `kept_copy` is the kept set's document of this kind (nullptr: ask for it whole); it is offered
  // to the server only while every document so far was reused.
  bool fetch(const std::string& url, const KeptDocument KeptDocuments::*kept_copy, KeptDocument KeptDocuments::*slot,
             std::string& error, bool* reused = nullptr) {
    const KeptDocument* offered = nullptr;
    if (kept_ && kept_copy && all_reused_ && (kept_->*kept_copy).revalidatable()) offered = &(kept_->*kept_copy);
    FetchedDocument got;
    const bool fetched = fetch_document(url, source_.cancel, offered, got, error);
    if (!fetched) {
      if (!out_.server_wait_until) out_.server_wait_until = server_wait_until(got.status, got.retry_after, source_.now);
      all_reused_ = false;
      return false;
    }
    all_reused_ = all_reused_ && got.reused;
    if (reused) *reused = got.reused;
    out_.keep.*slot = std::move(got.document);
    return true;
  }

  bool all_reused() const { return all_reused_; }

 private:
  const CheckSource& source_;
  const KeptDocuments* kept_;
  CheckedDocuments& out_;
  bool all_reused_ = true;
};

// Never fails the check: a missing, unreachable or broken changelog is an empty or shorter list.
// A launcher with a key shows only the changelog the signed manifest names by its digest, and
// otherwise says so in `problem`: a server's text must not pass for the maintainers' words.
std::vector<ChangelogEntry> fetch_changelog(const UpdateManifest& manifest, Fetches& fetches, CheckedDocuments& out) {
  const std::string& url = manifest.changelog_url;
  if (url.empty()) return {};
  if (manifests_are_signed() && manifest.changelog_sha256.empty()) {
    log_line("changelog could not be verified: the manifest names no digest for it");
    out.changelog_problem = update_messages::unverified_changelog;
    return {};
  }
  std::string ignored;
  bool reused = false;
  if (!fetches.fetch(url, &KeptDocuments::changelog, &KeptDocuments::changelog, ignored, &reused)) return {};
  // A kept copy that no longer matches its digest was changed on the disk: fetched whole, once.
  if (reused && !changelog_matches_manifest(out.keep.changelog.body, manifest)) {
    log_line("kept changelog refused, fetching it whole");
    if (!fetches.fetch(url, nullptr, &KeptDocuments::changelog, ignored)) return {};
  }
  const std::string body = out.keep.changelog.body;
  if (!changelog_matches_manifest(body, manifest)) {
    out.keep.changelog = KeptDocument{};
    out.changelog_problem = update_messages::unverified_changelog;
    return {};
  }
  bool unreadable = false;
  std::vector<ChangelogEntry> entries = read_changelog(body, unreadable);
  if (unreadable) log_line("changelog could not be read");
  return entries;
}

}  // namespace

DocumentsVerdict check_documents(const CheckSource& source, const KeptDocuments* kept, CheckedDocuments& out,
                                 std::string& error) {
  Fetches fetches(source, kept, out);
  if (!fetches.fetch(source.manifest_url, &KeptDocuments::manifest, &KeptDocuments::manifest, error))
    return DocumentsVerdict::Refused;
  // What the server called current does not get the benefit of the doubt when it fails: the kept
  // copy is outside input too (the disk may have been changed), so it is then fetched whole.
  const bool manifest_reused = kept && fetches.all_reused();
  out.keep.full_fetch_at = manifest_reused ? kept->full_fetch_at : source.now;
  const std::string& body = out.keep.manifest.body;
  if (manifests_are_signed()) {
    std::string fetch_error;
    const bool have_signature = fetches.fetch(source.manifest_url + ".minisig", &KeptDocuments::signature,
                                              &KeptDocuments::signature, fetch_error);
    if (!verify_manifest_signature(body, have_signature ? &out.keep.signature.body : nullptr, error))
      return manifest_reused ? DocumentsVerdict::KeptCopyRefused : DocumentsVerdict::Refused;
  }
  std::string problem;
  std::vector<std::string> set_aside;
  const bool read = read_manifest(body, out.manifest, problem, &set_aside);
  for (const std::string& note : set_aside) log_line(note);
  if (!read) {
    error = fetch_messages::unexpected;
    log_line("bad manifest: " + problem);
    return manifest_reused ? DocumentsVerdict::KeptCopyRefused : DocumentsVerdict::Refused;
  }
  if (!verify_manifest_freshness(out.manifest, source.launcher_folder, source.now, error))
    return manifest_reused ? DocumentsVerdict::KeptCopyRefused : DocumentsVerdict::Refused;
  if (manifest_reused) log_line("manifest unchanged on the server, the kept copy verified");
  log_line(manifest_summary(out.manifest));
  record_manifest_serial(out.manifest, source.launcher_folder);
  out.changelog = fetch_changelog(out.manifest, fetches, out);
  out.changed = !kept || kept_documents_text(*kept) != kept_documents_text(out.keep);
  return DocumentsVerdict::Accepted;
}

}  // namespace orvale
