#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/launcher_paths.h"
#include "support/temp_dir.h"

namespace orvale::test {

// A program that writes its working folder and then each argument on a line into `record`, whole
// or not at all, and ends.
inline void write_recording_program(const std::filesystem::path& program, const std::filesystem::path& record) {
  const std::string partial = record.string() + ".partial";
  write_file(program, "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + partial + "'\nmv '" + partial + "' '" +
                          record.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// A new launcher's stand-in for a hand-over: the recording program above, which also confirms its
// start in its working folder (the launcher folder) as a launcher started by a hand-over does.
inline void write_launcher_stand_in(const std::filesystem::path& program, const std::filesystem::path& record) {
  const std::string partial = record.string() + ".partial";
  write_file(program, "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + partial + "'\nmv '" + partial + "' '" +
                          record.string() + "'\nmkdir -p " + std::string(updates_folder_name) + " && echo started > " +
                          in_updates_folder(launcher_started_name).generic_string() + "\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// The record of a started program, once it is there (it runs detached, on its own time).
inline std::string wait_for_record(const std::filesystem::path& record) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(record)) return read_file(record);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(the program never ran)";
}

}  // namespace orvale::test
