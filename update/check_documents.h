#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/kept_documents.h"
#include "update/types.h"

namespace orvale {

class FetchCancel;

// Where one check's documents come from.
struct CheckSource {
  const std::string& manifest_url;
  const std::filesystem::path& launcher_folder;
  const FetchCancel& cancel;
  int64_t now = 0;  // seconds since 1970
};

struct CheckedDocuments {
  UpdateManifest manifest;
  std::vector<ChangelogEntry> changelog;
  std::string changelog_problem;  // why the changelog is not shown, as Updater::changelog_error says
  KeptDocuments keep;             // the set the next check revalidates
  bool changed = false;           // `keep` differs from the set the check was given
  // Until when the server asked, by a 429 or 503 with Retry-After, not to be checked again.
  std::optional<int64_t> server_wait_until;
};

enum class DocumentsVerdict {
  Accepted,
  Refused,          // `error` says why
  KeptCopyRefused,  // the server said the kept copy is current, but it does not pass: fetch it whole
};

// The manifest, its signature (with a key built in) and the changelog, verified and read as the
// check does. With `kept`, each is asked for conditionally: when the manifest has not changed, the
// signature and the changelog are revalidated too; when it has, both come whole, so a set is never
// made of two releases. A reused copy goes through every check a fresh one does (signature,
// reading, expiry, serial, the changelog's digest).
DocumentsVerdict check_documents(const CheckSource& source, const KeptDocuments* kept, CheckedDocuments& out,
                                 std::string& error);

}  // namespace orvale
