// The file operations that are the same on every platform, over the platform's own ones.
#include "platform/file_ops.h"

namespace orvale::platform {

// The same answer as query_kind's, with a file and a folder both merely "there": one list of the
// errors that mean "not there" per platform, kept in query_kind.
Existence query_existence(const std::filesystem::path& path) {
  switch (query_kind(path)) {
    case PathKind::Absent: return Existence::Absent;
    case PathKind::File:
    case PathKind::Folder: return Existence::Present;
    case PathKind::Unknown: break;
  }
  return Existence::Unknown;
}

}  // namespace orvale::platform
