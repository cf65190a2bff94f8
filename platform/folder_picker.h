#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace orvale::platform {

// The system's modal folder chooser over `parent`. Nothing when cancelled or when the choice has no
// file-system path.
std::optional<std::filesystem::path> pick_folder(void* parent, const std::string& title);

}  // namespace orvale::platform
