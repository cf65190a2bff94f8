/*
 * Keeps one time stamp as decimal text in the launcher's updates folder, where each recorded check
 * replaces the one before.
 */
#include "launcher/last_check.h"

#include <fstream>
#include <string>

#include "core/launcher_paths.h"

namespace orvale {

namespace {

std::filesystem::path last_check_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / in_updates_folder(last_check_name);
}

}  // namespace

std::optional<std::time_t> read_last_successful_check(const std::filesystem::path& launcher_folder) {
  std::ifstream in(last_check_path(launcher_folder));
  long long seconds = 0;
  // A missing, empty or non-numeric file fails the extraction; zero and negative values count as
  // no check too.
  if (!(in >> seconds) || seconds <= 0) return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

void record_successful_check(const std::filesystem::path& launcher_folder, std::time_t moment) {
  std::ofstream out(last_check_path(launcher_folder), std::ios::trunc);
  out << static_cast<long long>(moment) << "\n";
}

}  // namespace orvale
