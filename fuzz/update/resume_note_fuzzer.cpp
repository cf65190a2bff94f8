// Any bytes as a download's resume note: the validator it gives is its first line when that can be
// sent as an If-Range value (no control characters, at most 200 bytes), else nothing; the address it
// names is its second line when that has no control characters, else nothing; and a note written
// from a validator and an address gives both back.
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

  const size_t first_end = note.find('\n');
  const std::string_view rest = first_end == std::string_view::npos ? std::string_view() : note.substr(first_end + 1);
  const std::string_view second = rest.substr(0, rest.find('\n'));
  bool address = second.size() <= 8192;
  for (unsigned char c : second) address = address && c >= 0x20 && c != 0x7f;
  const std::string source = orvale::source_in_note(note);
  FUZZ_CHECK(source == (address ? second : std::string_view()));
  const std::string written = orvale::resume_note_text(validator, source);
  FUZZ_CHECK(orvale::validator_in_note(written) == validator);
  FUZZ_CHECK(orvale::source_in_note(written) == source);
  return 0;
}
