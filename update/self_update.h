#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/native_string.h"
#include "platform/process.h"

namespace orvale {

class Updater;

// Starts launcher_folder/Launcher(.exe) with the given arguments and does not wait for it.
bool start_new_launcher(const std::filesystem::path& launcher_folder,
                        const std::vector<NativeString>& arguments, std::string& message);

// After a successful launcher update run: starts the new copy (waitable through `started` when
// given). Once it has started, the old executable's backup goes; when it cannot be started, the
// backup is put back, so the folder is left with a launcher that runs. Either way the update
// lock the run kept for this moment is let go.
bool hand_over_to_new_launcher(Updater& updater, const std::vector<NativeString>& arguments, std::string& message,
                               platform::StartedProcess* started = nullptr);

}  // namespace orvale
