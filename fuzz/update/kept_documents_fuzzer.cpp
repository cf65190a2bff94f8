// Any bytes as the kept documents' record: a record the reader takes is one the writer would write
// (it reads back the same after writing it again), and every validator in it can be sent back.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "net/http_parse.h"
#include "update/kept_documents.h"

namespace {

bool same(const orvale::KeptDocument& a, const orvale::KeptDocument& b) {
  return a.url == b.url && a.etag == b.etag && a.last_modified == b.last_modified && a.body == b.body;
}

bool sendable_or_empty(const std::string& value) { return value.empty() || orvale::http::is_sendable_validator(value); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvale::KeptDocuments kept;
  std::string problem;
  if (!orvale::read_kept_documents(text, kept, problem)) return 0;
  FUZZ_CHECK(kept.manifest.present());
  for (const orvale::KeptDocument* d : {&kept.manifest, &kept.signature, &kept.changelog})
    FUZZ_CHECK(sendable_or_empty(d->etag) && sendable_or_empty(d->last_modified));
  orvale::KeptDocuments again;
  FUZZ_CHECK(orvale::read_kept_documents(orvale::kept_documents_text(kept), again, problem));
  FUZZ_CHECK(same(kept.manifest, again.manifest) && same(kept.signature, again.signature) &&
             same(kept.changelog, again.changelog) && kept.full_fetch_at == again.full_fetch_at);
  return 0;
}
