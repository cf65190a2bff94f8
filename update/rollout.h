#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/types.h"

namespace orvale {

// The share of launchers a staged release admits at `now` (seconds since 1970 UTC), from 0 to 100:
// its percent, growing in a straight line to 100 over its days from its start when it has them.
double rollout_share(const Rollout& rollout, int64_t now);

// Whether the install of `rollout_id` takes `release` ("game 1.3.0") at `now`. The same id is
// always in or always out at one share, stays in as the share grows, and each release draws its
// share afresh, so the same installs are not always the first.
bool rollout_admits(std::string_view rollout_id, std::string_view release, const Rollout& rollout, int64_t now);

// A fresh random id: 32 lower-case hex digits.
std::string make_rollout_id();

// The id kept in the working folder, made there when there is none (a second launcher making one at
// the same moment ends up with the same), remade when damaged (logged). Empty when the record
// exists but cannot be read (logged): staged releases then wait, rather than drawing a new id at
// every check. When it cannot be written, the new id serves this run.
std::string read_or_make_rollout_id(const std::filesystem::path& launcher_folder);

}  // namespace orvale
