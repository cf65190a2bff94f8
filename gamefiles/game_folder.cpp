#include "gamefiles/game_folder.h"

#include <cstring>
#include <fstream>

#include "core/native_string.h"
#include "gamefiles/gamefiles_messages.h"
#include "settings/settings_file.h"

namespace orvale {

namespace {

bool exists_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

// The entry itself, a link not followed: the presence test asks only whether something of that name
// is there (a dangling link to default.xex is then judged by its content, as damaged).
bool entry_present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !ec;
}

// Canonical as far as the path exists: the existing head resolved by the file system, the rest
// normalised lexically.
std::filesystem::path canonical_as_far_as_it_exists(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path result = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path() : result;
}

}  // namespace

std::filesystem::path resolve_game_folder(const SettingsFile& settings,
                                          const std::filesystem::path& launcher_folder) {
  std::string value = settings.get_string("title.game_root", "");
  std::filesystem::path candidate;
  if (!value.empty() && utf8_to_path(value, candidate)) {
    if (!candidate.is_absolute()) candidate = launcher_folder / candidate;
    candidate = canonical_as_far_as_it_exists(candidate);
  } else {
    candidate.clear();
  }
  if (!candidate.empty() && exists_quietly(candidate)) return candidate;
  std::filesystem::path fallback = launcher_folder / "game_data";
  if (exists_quietly(fallback / "default.xex")) return fallback;
  return candidate;
}

GameFolderCheck check_game_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return {false, gamefiles_messages::no_folder};
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec) || ec) return {false, gamefiles_messages::folder_gone};
  std::filesystem::path xex = folder / "default.xex";
  if (!entry_present(xex)) return {false, gamefiles_messages::no_xex};
  {
    char header[24];
    std::ifstream in(xex, std::ios::binary);
    bool valid = in && in.read(header, sizeof header) && in.gcount() == sizeof header &&
                 std::memcmp(header, "XEX2", 4) == 0;
    if (!valid) return {false, gamefiles_messages::xex_damaged};
  }
  if (!entry_present(folder / "data0.big")) return {false, gamefiles_messages::data_missing};
  return {true, gamefiles_messages::found};
}

}  // namespace orvale
