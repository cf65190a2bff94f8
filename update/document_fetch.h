#pragma once
#include <string>

#include "update/kept_documents.h"

namespace orvale {

class FetchCancel;

// One of the update check's documents (manifest, its signature, changelog) into memory: a check has
// nothing to undo, so each gets a time limit in all (60 s) and ends when `cancel` fires.
bool fetch_document(const std::string& url, const FetchCancel& cancel, std::string& body, std::string& error);

// What one fetch of a document gave: the document with the validators of the answer, and what a
// failed answer said about waiting.
struct FetchedDocument {
  KeptDocument document;
  bool reused = false;  // the server answered 304: `document` is the kept copy
  int status = 0;       // the final answer's status, 0 when none came
  std::string retry_after;
};

// The same, asking whether `kept` (a copy of this address with validators) is still current when
// one is given: a 304 answer then gives the kept copy back, which the caller checks as it checks
// a fresh one.
bool fetch_document(const std::string& url, const FetchCancel& cancel, const KeptDocument* kept, FetchedDocument& got,
                    std::string& error);

}  // namespace orvale
