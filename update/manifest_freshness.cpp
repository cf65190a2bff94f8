#include "update/manifest_freshness.h"

#include "core/launcher_paths.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "update/manifest.h"
#include "update/manifest_signature.h"
#include "update/update_messages.h"

namespace orvale {

namespace {

// The recorded serial; 0 when none is recorded or the record cannot be read (logged).
uint64_t recorded_serial(const std::filesystem::path& launcher_folder) {
  std::string text;
  int error = 0;
  const platform::FileRead read = platform::read_whole_file(manifest_serial_path(launcher_folder), text, error);
  if (read == platform::FileRead::Missing) return 0;
  uint64_t serial = 0;
  size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 19; ++digits)
    serial = serial * 10 + static_cast<uint64_t>(text[digits] - '0');
  if (read != platform::FileRead::Read || digits == 0 || text.substr(digits) != "\n") {
    log_line("manifest serial record unreadable, taken as 0");
    return 0;
  }
  return serial;
}

}  // namespace

std::filesystem::path manifest_serial_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / in_updates_folder(manifest_serial_name);
}

bool verify_manifest_freshness(const UpdateManifest& manifest, const std::filesystem::path& launcher_folder,
                               int64_t now, std::string& error) {
  if (!manifests_are_signed()) return true;
  if (manifest.expires_at && now >= *manifest.expires_at) {
    log_line("check failed: manifest expired at " + utc_time_text(*manifest.expires_at));
    error = update_messages::update_information_expired;
    return false;
  }
  const uint64_t newest = recorded_serial(launcher_folder);
  if (manifest.serial < newest) {
    // A signed manifest replayed from the past: genuine, but it would undo what came after it.
    log_line("check failed: manifest serial " + std::to_string(manifest.serial) + " is older than " +
             std::to_string(newest) + ", the newest accepted here");
    error = update_messages::unverified;
    return false;
  }
  return true;
}

void record_manifest_serial(const UpdateManifest& manifest, const std::filesystem::path& launcher_folder) {
  if (!manifests_are_signed() || manifest.serial <= recorded_serial(launcher_folder)) return;
  // Two launchers of one folder checking at the same moment may leave the lower of their serials:
  // that only lets the manifest they both accepted be accepted again.
  std::string_view failed_step;
  const int error = platform::replace_file_contents(manifest_serial_path(launcher_folder),
                                                    std::to_string(manifest.serial) + "\n", failed_step);
  if (error != 0)
    log_line("manifest serial not recorded: " + std::string(failed_step) + " failed (" +
             std::string(platform::error_number_label) + " " + std::to_string(error) + ")");
}

}  // namespace orvale
