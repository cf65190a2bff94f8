#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace orvale {

// Where the launcher keeps its files: everything lies beside its executable.
struct LauncherPaths {
  std::filesystem::path launcher_folder;
  std::filesystem::path settings_file;  // orvale.toml
  std::filesystem::path game_exe;       // orvale / orvale.exe
  std::filesystem::path log_file;       // updates/launcher.log
};

// The launcher folder's layout, named once. Beside the executable: the game's settings file and
// the working folder, which holds everything the launcher itself writes.
inline constexpr std::string_view settings_file_name = "orvale.toml";
inline constexpr std::string_view updates_folder_name = "updates";
// In the working folder:
inline constexpr std::string_view log_file_name = "launcher.log";
inline constexpr std::string_view game_version_file_name = "game-version.txt";
inline constexpr std::string_view install_journal_name = "install-journal";
inline constexpr std::string_view update_lock_name = "update.lock";
inline constexpr std::string_view last_check_name = "last-check.txt";
inline constexpr std::string_view manifest_serial_name = "manifest-serial";
// The update documents of the last accepted check (manifest, its signature, changelog) with their
// validators, as one set, and the time before which the update server asked not to be checked.
inline constexpr std::string_view kept_documents_name = "kept-documents.json";
inline constexpr std::string_view check_not_before_name = "check-not-before";
// The file list of the game build installed last, as that release published it.
inline constexpr std::string_view installed_files_name = "installed-files.json";
// The update channel the player chose ("beta"); stable without it.
inline constexpr std::string_view update_channel_name = "update-channel.txt";
// The install's random id for staged releases, made once and never sent anywhere.
inline constexpr std::string_view rollout_id_name = "rollout-id.txt";
// Written by a launcher started by a hand-over once it is up, for the old copy waiting on it.
inline constexpr std::string_view launcher_started_name = "launcher-started";
// An update run's own files, per kind ("game" or "launcher"): the archive kind-VERSION.zip, its
// resume note kind-VERSION.zip.resume, and the folder it is unpacked into, staging-kind.
inline constexpr std::string_view archive_extension = ".zip";
inline constexpr std::string_view resume_note_suffix = ".resume";
inline constexpr std::string_view staging_folder_prefix = "staging-";
// A file's next content, written beside it for the install to move in (game-version.txt.new).
inline constexpr std::string_view staged_file_suffix = ".new";

// `name` in the working folder, relative to the launcher folder.
std::filesystem::path in_updates_folder(std::string_view name);
std::filesystem::path updates_folder_path(const std::filesystem::path& launcher_folder);
std::filesystem::path log_file_path(const std::filesystem::path& launcher_folder);
std::filesystem::path staging_folder_path(const std::filesystem::path& launcher_folder, std::string_view kind);
// The archive's file name as UTF-8 text; the version comes from the server, so the caller turns it
// into a path strictly.
std::string archive_file_name(std::string_view kind, std::string_view version);
std::filesystem::path resume_note_path(const std::filesystem::path& archive);
// `file` with staged_file_suffix.
std::filesystem::path staged_file_path(const std::filesystem::path& file);

}  // namespace orvale
