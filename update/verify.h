#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/run_context.h"

namespace orvale {

// What a verify of the installed game found.
struct VerifyReport {
  bool has_list = false;  // false: nothing tells what the installed files should be
  size_t files_checked = 0;
  uint64_t bytes_checked = 0;
  std::vector<std::string> missing;  // paths as the list names them, in its order
  std::vector<std::string> damaged;
  bool all_intact() const { return has_list && missing.empty() && damaged.empty(); }
};

// Hashes every installed file the installed list names against it, on several threads, with the
// run's byte counters as its progress; the files the game writes itself and those no install puts
// in place are left out. Changes nothing. It holds the folder's update lock, so no install changes
// the files under it. False with one sentence when it could not be carried out; an installation
// without a list is a report without one.
bool verify_game_files(const UpdateRunContext& run, VerifyReport& report, std::string& message);

// The report's lines: one per missing or damaged file, then the summary.
std::vector<std::string> verify_report_lines(const VerifyReport& report);

}  // namespace orvale
