#pragma once
#include <string>

namespace orvale {

class FetchCancel;

// One of the update check's documents (manifest, its signature, changelog) into memory: a check has
// nothing to undo, so each gets a time limit in all (60 s) and ends when `cancel` fires.
bool fetch_document(const std::string& url, const FetchCancel& cancel, std::string& body, std::string& error);

}  // namespace orvale
