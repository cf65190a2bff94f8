/*
 * Declares how the launcher's paths follow from its executable's place.
 */
#pragma once
#include <filesystem>

#include "core/launcher_paths.h"

namespace orvale {

LauncherPaths derive_paths(const std::filesystem::path& executable);

}  // namespace orvale
