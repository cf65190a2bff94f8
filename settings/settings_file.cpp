// Placeholder so the tree links; the real document replaces this file.
#include "settings/settings_file.h"

namespace orvale {
SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}
std::string SettingsFile::get_string(std::string_view, std::string_view fallback) const { return std::string(fallback); }
}  // namespace orvale
