/*
 * Keeps written members in a map instead of on the disk. Opening a member claims its name and
 * parent folders in the shared map, appended bytes gather in the writer itself, and finishing
 * moves them into the entry. The shared mutex guards the map but is not held while bytes are
 * appended, so writers fill their buffers independently. A successful open needs a finish or an
 * abandon, or a new name stays behind as an empty file.
 */
#include "platform/memory_archive_output.h"

namespace orvale::platform {

namespace {

using Name = std::filesystem::path::string_type;

// Linux's NAME_MAX: a longer component is refused by every file system there.
constexpr size_t longest_component = 255;

}  // namespace

MemberWrite MemoryMemberWriter::open(const std::filesystem::path& relative, bool executable) {
  return open_file(relative, executable, true);
}

MemberWrite MemoryMemberWriter::open_file(const std::filesystem::path& relative, bool executable, bool replace) {
  // As on the disk: a NUL anywhere is refused before any folder is made, a long component only
  // when its turn comes.
  for (const std::filesystem::path& part : relative)
    if (part.native().find(Name::value_type{0}) != Name::npos) return MemberWrite::cannot_create;
  std::lock_guard lock(folder_.mutex);
  Name name;
  // An empty path has no last component to step back to; the loop is then skipped and the empty
  // name refused below.
  const auto last = std::prev(relative.end(), relative.empty() ? 0 : 1);
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (part->native().empty() || part->native().size() > longest_component) return MemberWrite::cannot_create;
    if (!name.empty()) name += std::filesystem::path::preferred_separator;
    name += part->native();
    if (part == last) break;
    // For a/b/c.txt this makes the folder entries a and a/b, which stay even if a later component
    // is refused.
    auto [at, made] = folder_.entries.try_emplace(name);
    if (made) at->second.folder = true;
    if (!at->second.folder) return MemberWrite::cannot_create;
  }
  if (name.empty()) return MemberWrite::cannot_create;
  // The name is taken at once by an empty file entry, so a create_new for it from another writer
  // fails even before this one finishes.
  auto [at, made] = folder_.entries.try_emplace(name);
  if (!made && !replace) return MemberWrite::not_created;
  if (!made && at->second.folder) return MemberWrite::cannot_create;
  replacing_ = !made;
  name_ = std::move(name);
  executable_ = executable;
  pending_.clear();
  return MemberWrite::written;
}

bool MemoryMemberWriter::append(const uint8_t* data, size_t size) {
  pending_.append(reinterpret_cast<const char*>(data), size);
  return true;
}

MemberWrite MemoryMemberWriter::finish() {
  std::lock_guard lock(folder_.mutex);
  MemoryFolder::Entry& entry = folder_.entries[name_];
  entry.executable = executable_;
  entry.bytes = std::move(pending_);
  pending_.clear();
  return MemberWrite::written;
}

void MemoryMemberWriter::abandon() {
  std::lock_guard lock(folder_.mutex);
  // Only a name this open made is dropped; an earlier file still has its old bytes, which change
  // only in finish.
  if (!replacing_) folder_.entries.erase(name_);
  pending_.clear();
}

MemberWrite MemoryMemberWriter::write(const std::filesystem::path& relative, const uint8_t* data, size_t size,
                                      bool executable) {
  const MemberWrite opened = open_file(relative, executable, true);
  if (opened != MemberWrite::written) return opened;
  append(data, size);
  return finish();
}

MemberWrite MemoryMemberWriter::create_new(const std::filesystem::path& relative, const uint8_t* data, size_t size,
                                           bool executable) {
  const MemberWrite opened = open_file(relative, executable, false);
  // Any refusal, a bad path included, becomes not_created here, while write passes the exact
  // outcome on.
  if (opened != MemberWrite::written) return MemberWrite::not_created;
  append(data, size);
  return finish();
}

void MemoryMemberWriter::remove(const std::filesystem::path& relative) {
  std::lock_guard lock(folder_.mutex);
  auto at = folder_.entries.find(relative.native());
  if (at != folder_.entries.end() && !at->second.folder) folder_.entries.erase(at);
}

}  // namespace orvale::platform
