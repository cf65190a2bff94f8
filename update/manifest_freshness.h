#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "update/types.h"

namespace orvale {

// The working folder's manifest serial: the highest serial a launcher with a key has accepted in this folder.
std::filesystem::path manifest_serial_path(const std::filesystem::path& launcher_folder);

// With a key built in, a signed manifest must be current: not past its "expires" time (`now`, in
// seconds since 1970 UTC) and not older than the newest this folder has accepted (a manifest
// without a serial counts as serial 0). On failure: logs "check failed: manifest " + why and gives
// its sentence (update/update_messages.h) in `error`. True at once without a key.
bool verify_manifest_freshness(const UpdateManifest& manifest, const std::filesystem::path& launcher_folder,
                               int64_t now, std::string& error);

// After a check has accepted the manifest: its serial becomes the folder's newest when it is higher.
// Nothing without a key.
void record_manifest_serial(const UpdateManifest& manifest, const std::filesystem::path& launcher_folder);

}  // namespace orvale
