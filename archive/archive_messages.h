#pragma once

namespace orvale::archive_messages {

// The sentences ZipReader gives. The last two belong to every writer of update files: the update
// run and the install say them too.
inline constexpr const char* cannot_open = "Could not open the downloaded file.";
inline constexpr const char* not_archive = "The downloaded file is not a valid archive.";
inline constexpr const char* cannot_read = "Could not read the downloaded file.";
inline constexpr const char* unsupported = "The downloaded archive uses an unsupported format.";
inline constexpr const char* damaged = "The downloaded archive is damaged.";
inline constexpr const char* unsafe_name = "The downloaded archive contains an unsafe file name.";
inline constexpr const char* cannot_create = "Could not write update files. Check the folder is not read-only.";
inline constexpr const char* cannot_write = "Could not write update files. Is the disk full?";

}  // namespace orvale::archive_messages
