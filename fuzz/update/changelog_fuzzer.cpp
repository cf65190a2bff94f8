// Any bytes a server sends as the changelog: never a crash, never an entry without a title.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/changelog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  bool unreadable = false;
  for (const orvale::ChangelogEntry& entry : orvale::read_changelog(body, unreadable)) {
    if (entry.title.empty()) std::abort();
  }
  return 0;
}
