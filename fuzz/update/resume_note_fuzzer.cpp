// Any bytes as a download's resume note: the validator it gives is its first line when that can be
// sent as an If-Range value (no control characters, at most 200 bytes), else nothing, and a note
// written from a validator gives it back.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "update/download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view note(reinterpret_cast<const char*>(data), size);
  const std::string_view line = note.substr(0, note.find('\n'));
  bool sendable = line.size() <= 200;
  for (unsigned char c : line) sendable = sendable && c >= 0x20 && c != 0x7f;
  const std::string validator = orvale::validator_in_note(note);
  FUZZ_CHECK(validator == (sendable ? line : std::string_view()));
  FUZZ_CHECK(orvale::validator_in_note(validator + "\n") == validator);
  return 0;
}
