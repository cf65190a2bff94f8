#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/native_string.h"

namespace orvale::platform {

// Starts `executable` with `arguments` (after the program path) in `working_folder`, in its own
// session, without waiting. 0 on success, else the error number (ENOENT is 2 as on Windows).
unsigned long spawn_detached(const std::filesystem::path& executable,
                             const std::vector<NativeString>& arguments,
                             const std::filesystem::path& working_folder);

// The system's own words for an error number of spawn_detached, for the log.
std::string error_text(unsigned long code);

// A started program this process may wait for.
struct StartedProcess {
  intptr_t handle = -1;  // the process id on Linux, a process handle on Windows
};

// As spawn_detached, and keeps what is needed to wait for the program with wait_for_exit.
unsigned long spawn_waitable(const std::filesystem::path& executable, const std::vector<NativeString>& arguments,
                             const std::filesystem::path& working_folder, StartedProcess& started);

// Waits until the program ends and returns its exit code (on Linux 128 + the signal's number when
// a signal ended it, as a shell reports it); -1 when it cannot be waited for.
int wait_for_exit(StartedProcess& started);

// Without waiting: the program's exit code (as wait_for_exit gives it) when it has ended, nothing
// while it runs. It can still be waited for afterwards.
std::optional<int> exit_code_if_ended(StartedProcess& started);

// A running process: its executable's file name, and the executable's full path where this process
// may read it (empty for another user's process on Linux, or a protected one on Windows).
struct RunningProcess {
  std::string name;
  std::filesystem::path executable;
};

// Every running process; nothing when the list cannot be had.
std::optional<std::vector<RunningProcess>> running_processes();

// Whether `running` (an executable path of running_processes) is the file `path` names, as the
// system compares paths (without regard to letter case on Windows).
bool is_same_executable(const std::filesystem::path& running, const std::filesystem::path& path);

}  // namespace orvale::platform
