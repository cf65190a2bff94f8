/*
 * Saves a set of update documents as one JSON text file and loads it back for revalidation.
 * Storing builds the text and replaces the file with it; loading reads the file, has the text
 * parsed and checked, then tests the manifest's address and the set's age. A document's url
 * carries its presence: one with an empty url is left out of the text, and a key missing from the
 * text reads back as an absent document. Loading can fill the caller's set and still return false,
 * so the set counts only after true.
 */
#include "update/kept_documents.h"

#include "core/launcher_paths.h"
#include "log/log.h"
#include "net/http_parse.h"
#include "platform/file_ops.h"
#include "update/json_document.h"

namespace orvale {

namespace {

using nlohmann::json;

// The reader accepts only this number, so changing it makes every file already on disk unreadable
// and costs one full fetch.
constexpr int format_version = 1;

json document_value(const KeptDocument& document) {
  return {{"url", document.url},
          {"etag", document.etag},
          {"last_modified", document.last_modified},
          {"body", document.body}};
}

// Empty passes because a server may send only one validator or neither; any other value must be
// fit to go back in a request.
bool usable_validator(const std::string& value) { return value.empty() || http::is_sendable_validator(value); }

bool read_document(const json& top, const char* key, KeptDocument& document, std::string& problem) {
  const auto it = top.find(key);
  // A missing key is no error: the document keeps its empty url and so stays absent.
  if (it == top.end()) return true;
  const json& value = *it;
  for (const char* member : {"url", "etag", "last_modified", "body"}) {
    // The order matters: the const operator[] must not be used on a key that does not exist, so
    // contains comes first.
    if (!value.is_object() || !value.contains(member) || !value[member].is_string()) {
      problem = std::string(key) + " lacks \"" + member + "\"";
      return false;
    }
  }
  document.url = value["url"].get<std::string>();
  document.etag = value["etag"].get<std::string>();
  document.last_modified = value["last_modified"].get<std::string>();
  document.body = value["body"].get<std::string>();
  // An empty url is refused because the writer omits such a document altogether.
  if (document.url.empty() || !usable_validator(document.etag) || !usable_validator(document.last_modified)) {
    problem = std::string(key) + " has an unusable address or validator";
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path kept_documents_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / in_updates_folder(kept_documents_name);
}

std::string kept_documents_text(const KeptDocuments& kept) {
  json top = {{"version", format_version}, {"full_fetch_at", kept.full_fetch_at}};
  if (kept.manifest.present()) top["manifest"] = document_value(kept.manifest);
  if (kept.signature.present()) top["signature"] = document_value(kept.signature);
  if (kept.changelog.present()) top["changelog"] = document_value(kept.changelog);
  // Bytes that are not UTF-8 become U+FFFD, which the reader then keeps: such a document simply
  // no longer matches its signature or digest, and a refused kept copy means a full fetch.
  return top.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool read_kept_documents(std::string_view text, KeptDocuments& kept, std::string& problem) {
  // Clears leftovers from the caller; a failure further down can still leave the set partly
  // filled.
  kept = KeptDocuments{};
  json top;
  if (!parse_json_document(text, top, problem)) return false;
  if (!top.is_object() || !top.contains("version") || top["version"] != format_version) {
    problem = "not a record of version " + std::to_string(format_version);
    return false;
  }
  const auto at = top.find("full_fetch_at");
  if (at == top.end() || !at->is_number_integer()) {
    problem = "no full fetch time";
    return false;
  }
  kept.full_fetch_at = at->get<int64_t>();
  if (!read_document(top, "manifest", kept.manifest, problem) ||
      !read_document(top, "signature", kept.signature, problem) ||
      !read_document(top, "changelog", kept.changelog, problem))
    return false;
  // Signature and changelog may be absent, but without a manifest there is nothing to revalidate.
  if (!kept.manifest.present()) {
    problem = "no manifest";
    return false;
  }
  return true;
}

bool load_kept_documents(const std::filesystem::path& launcher_folder, const std::string& manifest_url, int64_t now,
                         KeptDocuments& kept) {
  std::string text;
  int error = 0;
  const platform::FileRead read = platform::read_whole_file(kept_documents_path(launcher_folder), text, error);
  // No file yet is an ordinary state, so it goes unlogged.
  if (read == platform::FileRead::Missing) return false;
  std::string problem;
  if (read == platform::FileRead::Failed) {
    log_line("kept update documents unreadable (" + std::string(platform::error_number_label) + " " +
             std::to_string(error) + "), fetching them whole");
    return false;
  }
  if (!read_kept_documents(text, kept, problem)) {
    log_line("kept update documents unreadable (" + problem + "), fetching them whole");
    return false;
  }
  // Validators belong to the address that issued them, so a changed manifest address drops the
  // whole set.
  if (kept.manifest.url != manifest_url) return false;
  const int64_t age = now - kept.full_fetch_at;
  // The interval is 604800 seconds: an age of 604799 still passes, 604800 does not, and -1 fails
  // as a time in the future.
  return age >= 0 && age < full_fetch_interval_seconds;
}

void store_kept_documents(const std::filesystem::path& launcher_folder, const KeptDocuments& kept) {
  std::string_view failed_step;
  const int error = platform::replace_file_contents(kept_documents_path(launcher_folder), kept_documents_text(kept),
                                                    failed_step);
  if (error != 0)
    log_line("kept update documents not written: " + std::string(failed_step) + " failed (" +
             std::string(platform::error_number_label) + " " + std::to_string(error) + ")");
}

}  // namespace orvale
