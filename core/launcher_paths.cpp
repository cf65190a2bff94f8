/*
 * Builds the launcher's paths by joining and appending text alone; nothing here touches the disk
 * or checks a name.
 */
#include "core/launcher_paths.h"

namespace orvale {

namespace fs = std::filesystem;

fs::path in_updates_folder(std::string_view name) { return fs::path(updates_folder_name) / name; }

fs::path updates_folder_path(const fs::path& launcher_folder) { return launcher_folder / updates_folder_name; }

fs::path log_file_path(const fs::path& launcher_folder) { return launcher_folder / in_updates_folder(log_file_name); }

fs::path staging_folder_path(const fs::path& launcher_folder, std::string_view kind) {
  // Kind "game" gives updates/staging-game under the launcher folder.
  return updates_folder_path(launcher_folder) / (std::string(staging_folder_prefix) + std::string(kind));
}

std::string archive_file_name(std::string_view kind, std::string_view version) {
  return std::string(kind) + "-" + std::string(version) + std::string(archive_extension);
}

fs::path resume_note_path(const fs::path& archive) {
  fs::path note = archive;
  // += extends the file name itself, where / would add a component below it: game-1.2.zip becomes
  // game-1.2.zip.resume.
  note += resume_note_suffix;
  return note;
}

fs::path staged_file_path(const fs::path& file) {
  fs::path staged = file;
  staged += staged_file_suffix;
  return staged;
}

}  // namespace orvale
