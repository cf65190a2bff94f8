#include "platform/archive_output.h"

namespace orvale::platform {

// A whole member at once: the same steps as a streamed one, on every platform.
MemberWrite MemberWriter::write(const std::filesystem::path& relative, const uint8_t* data, size_t size, bool executable) {
  const MemberWrite opened = open_file(relative, executable, true);
  if (opened != MemberWrite::written) return opened;
  append(data, size);
  return finish();
}

MemberWrite MemberWriter::create_new(const std::filesystem::path& relative, const uint8_t* data, size_t size,
                                     bool executable) {
  const MemberWrite opened = open_file(relative, executable, false);
  if (opened != MemberWrite::written) return MemberWrite::not_created;
  append(data, size);
  return finish();
}

}  // namespace orvale::platform
