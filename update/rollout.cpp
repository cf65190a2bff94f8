/*
 * Decides which installs a staged release reaches, and keeps the random id that decision rests on.
 * The id and the release text are hashed to one of 10000 buckets, and the install is admitted when
 * its bucket lies below the share reached at that time. Nothing about the outcome is stored, so
 * the id must stay the same between runs for an install to keep its place.
 */
#include "update/rollout.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "core/hex_text.h"
#include "core/launcher_paths.h"
#include "log/log.h"
#include "platform/file_ops.h"

namespace orvale {

namespace {

constexpr size_t id_digits = 32;
// Shares are drawn to a hundredth of a percent.
constexpr uint64_t buckets = 10000;

// FNV-1a, then splitmix64's finish, so that ids differing in one digit land far apart.
uint64_t spread_hash(std::string_view a, std::string_view b) {
  uint64_t hash = 1469598103934665603ull;
  auto feed = [&hash](std::string_view text) {
    // Read as unsigned char so that bytes above 127 hash alike whether or not the platform's char
    // is signed.
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  };
  feed(a);
  // The separator keeps the two texts apart: "ab" with "c" must not hash like "a" with "bc".
  feed(std::string_view("\n", 1));
  feed(b);
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ull;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebull;
  hash ^= hash >> 31;
  return hash;
}

bool is_rollout_id(std::string_view text) {
  if (text.size() != id_digits) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string error_words(std::string_view step, int error) {
  return std::string(step) + " failed (" + std::string(platform::error_number_label) + " " + std::to_string(error) +
         ")";
}

// The record's id, or empty when it holds none.
std::string id_in(const std::string& text) {
  if (text.size() != id_digits + 1 || text.back() != '\n') return {};
  std::string id = text.substr(0, id_digits);
  return is_rollout_id(id) ? id : std::string();
}

}  // namespace

double rollout_share(const Rollout& rollout, int64_t now) {
  const double base = std::clamp(rollout.percent, 0.0, 100.0);
  // Written as a negated test so that a NaN is caught along with zero and negative days, before
  // the division below.
  if (!rollout.start || !(rollout.days > 0.0) || now <= *rollout.start) return base;
  // The rest of the share is spread over the days: 10 percent over 4 days is 10 + 90 * 0.5 = 55
  // after 2 days.
  const double passed = static_cast<double>(now - *rollout.start) / (rollout.days * 86400.0);
  return std::min(100.0, base + (100.0 - base) * passed);
}

bool rollout_admits(std::string_view rollout_id, std::string_view release, const Rollout& rollout, int64_t now) {
  const double share = rollout_share(rollout, now);
  if (share <= 0.0) return false;
  if (share >= 100.0) return true;
  const uint64_t bucket = spread_hash(rollout_id, release) % buckets;
  // A share of 12.5 gives a limit of 1250, which admits buckets 0 to 1249. A growing share only
  // raises the limit, so nobody admitted drops out.
  return static_cast<double>(bucket) < share * (static_cast<double>(buckets) / 100.0);
}

std::string make_rollout_id() {
  // Half as many bytes as digits, since each byte becomes two hex digits.
  std::string bytes(id_digits / 2, '\0');
  try {
    std::random_device source;
    for (char& byte : bytes) byte = static_cast<char>(source() & 0xff);
  } catch (...) {
    // No random source: the clock's finest count still sets installs apart.
    std::mt19937_64 fallback(
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    for (char& byte : bytes) byte = static_cast<char>(fallback() & 0xff);
  }
  return lower_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string read_or_make_rollout_id(const std::filesystem::path& launcher_folder) {
  const std::filesystem::path path = launcher_folder / in_updates_folder(rollout_id_name);
  std::string text;
  int error = 0;
  const platform::FileRead read = platform::read_whole_file(path, text, error);
  if (read == platform::FileRead::Failed) {
    log_line("rollout id unreadable (" + std::string(platform::error_number_label) + " " + std::to_string(error) +
             "), staged releases wait");
    return {};
  }
  if (read == platform::FileRead::Read) {
    if (std::string id = id_in(text); !id.empty()) return id;
    log_line("rollout id damaged, making a new one");
  }
  const std::string made = make_rollout_id();
  std::string_view failed_step;
  int written = 0;
  if (read == platform::FileRead::Missing) {
    // Made under another name and moved in only where none is yet: of two launchers making one at
    // once, the first to move wins and both read its id back.
    const std::filesystem::path staged = staged_file_path(path);
    written = platform::replace_file_contents(staged, made + "\n", failed_step);
    if (written == 0) {
      const int moved = platform::move_no_replace(staged, path);
      if (moved != 0) platform::delete_file(staged);
      std::string again;
      // Read back even when the move failed, since the usual cause is that another launcher's id
      // is already there, and that one must be used.
      if (platform::read_whole_file(path, again, error) == platform::FileRead::Read) {
        if (std::string id = id_in(again); !id.empty()) return id;
      }
      if (moved != 0) {
        written = moved;
        failed_step = "move";
      }
    }
  } else {
    // A damaged record is already in the way, so it is replaced outright instead of moved in
    // beside.
    written = platform::replace_file_contents(path, made + "\n", failed_step);
  }
  if (written != 0) log_line("rollout id not kept: " + error_words(failed_step, written));
  return made;
}

}  // namespace orvale
