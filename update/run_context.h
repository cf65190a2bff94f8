#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "log/log.h"
#include "update/types.h"

namespace orvale {

class FetchCancel;

// Where a run's progress goes, for another thread to read while it works: its state (Downloading,
// then Installing), its stage within them and its byte counters.
struct RunProgress {
  std::atomic<UpdaterState>& state;
  std::atomic<RunStage>& stage;
  std::atomic<uint64_t>& bytes_done;
  std::atomic<uint64_t>& bytes_total;
};

// What an update run is given by whoever runs it: all it reaches besides the disk, the network and
// the list of running programs.
struct UpdateRunContext {
  std::filesystem::path launcher_folder;  // the run installs below it
  // Ends a download at once; an install under way still finishes or rolls back.
  const FetchCancel& cancel;
  // How long the run waits for another holder of the folder's update lock: a copy just started by
  // a hand-over waits for the old copy, which lets go right after starting it.
  std::chrono::milliseconds lock_patience{0};
  RunProgress progress;
  // Where the run's own lines go; the fetch and the install below it write to the launcher's log
  // directly.
  void (*log)(std::string_view line) = log_line;
};

}  // namespace orvale
