#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orvale::platform {

enum class MemberWrite { written, cannot_create, write_failed };

// Writes one unpacked file at `relative` (plain components, no "." or "..") below `destination`,
// creating the missing folders on the way. No link inside the destination is ever followed: a
// folder on the way that is a link, or anything but a folder, makes the file impossible to create,
// and whatever sits at the file's own name (file or link) is replaced rather than written through.
// `executable` asks for an executable file where the platform has that notion.
MemberWrite write_member_file(const std::filesystem::path& destination, const std::filesystem::path& relative,
                              const uint8_t* data, size_t size, bool executable);

}  // namespace orvale::platform
