/*
 * Keeps the chosen update channel as a one-line file in the updates folder. Reading checks the
 * record with the same name rule that is offered to callers, and each way it can fail ends in the
 * stable channel, so a reader always gets a usable name.
 */
#include "update/release_channel.h"

#include "core/launcher_paths.h"
#include "log/log.h"
#include "platform/file_ops.h"

namespace orvale {

namespace {

std::filesystem::path channel_path(const std::filesystem::path& launcher_folder) {
  return launcher_folder / in_updates_folder(update_channel_name);
}

}  // namespace

bool is_channel_name(std::string_view name) {
  if (name.empty() || name.size() > 32 || !(name[0] >= 'a' && name[0] <= 'z')) return false;
  for (char c : name)
    if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

std::string read_channel_choice(const std::filesystem::path& launcher_folder) {
  std::string text;
  int error = 0;
  const platform::FileRead read = platform::read_whole_file(channel_path(launcher_folder), text, error);
  if (read == platform::FileRead::Missing) return std::string(stable_channel);
  if (read == platform::FileRead::Failed) {
    log_line("update channel record unreadable (" + std::string(platform::error_number_label) + " " +
             std::to_string(error) + "), following stable");
    return std::string(stable_channel);
  }
  // The final newline shows that the record is whole: "beta\n" is accepted, "beta" alone counts as
  // damaged. The size test also keeps back() from being called on an empty text.
  if (text.size() < 2 || text.back() != '\n' || !is_channel_name(std::string_view(text).substr(0, text.size() - 1))) {
    log_line("update channel record damaged, following stable");
    return std::string(stable_channel);
  }
  text.pop_back();
  return text;
}

// The name is written unchecked, so pass only one that is_channel_name accepts; any other would be
// read back as damaged.
bool write_channel_choice(const std::filesystem::path& launcher_folder, std::string_view name) {
  std::string_view failed_step;
  const int error = platform::replace_file_contents(channel_path(launcher_folder), std::string(name) + "\n",
                                                    failed_step);
  if (error == 0) {
    log_line("update channel set to " + std::string(name));
    return true;
  }
  log_line("update channel not saved: " + std::string(failed_step) + " failed (" +
           std::string(platform::error_number_label) + " " + std::to_string(error) + ")");
  return false;
}

}  // namespace orvale
