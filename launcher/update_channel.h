#pragma once
#include <filesystem>
#include <string>

#include "core/launcher_options.h"

namespace orvale {

// The channel this run follows: "--channel=NAME" when it is a channel name (kept in the working
// folder for later starts), else the kept choice, else stable. A name that is not one is logged
// and ignored.
std::string channel_for_run(const LauncherOptions& options, const std::filesystem::path& launcher_folder);

}  // namespace orvale
