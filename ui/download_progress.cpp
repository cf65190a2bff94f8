#include "ui/download_progress.h"

#include <cmath>
#include <cstdio>

namespace orvale {

namespace {

constexpr double mebibyte = 1048576.0;
// Each measured interval lasts at least this long: a frame's worth of bytes says little.
constexpr double interval_seconds = 0.5;
// The weight of the newest interval in the steadied speed.
constexpr double smoothing = 0.25;
// The time left stays hidden while the speed is still settling.
constexpr double settling_seconds = 3.0;
constexpr const char* separator = " \xC2\xB7 ";  // a middle dot between blanks

std::string formatted(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void DownloadRate::sample(double seconds, uint64_t bytes_done) {
  if (!first_seconds_ || bytes_done < interval_start_bytes_ || seconds < last_seconds_) {
    // The first reading, or a count that went back (the download started over).
    const bool restarted = first_seconds_.has_value();
    if (!restarted) first_seconds_ = seconds;
    interval_start_seconds_ = last_seconds_ = seconds;
    interval_start_bytes_ = bytes_done;
    if (restarted) speed_ = 0.0;
    return;
  }
  last_seconds_ = seconds;
  const double elapsed = seconds - interval_start_seconds_;
  if (elapsed < interval_seconds) return;
  const double measured = double(bytes_done - interval_start_bytes_) / elapsed;
  speed_ = speed_ == 0.0 ? measured : speed_ + smoothing * (measured - speed_);
  interval_start_seconds_ = seconds;
  interval_start_bytes_ = bytes_done;
}

std::optional<double> DownloadRate::seconds_left(uint64_t remaining) const {
  if (!first_seconds_ || last_seconds_ - *first_seconds_ < settling_seconds) return std::nullopt;
  if (!(speed_ > 0.0)) return std::nullopt;
  return double(remaining) / speed_;
}

std::string megabytes_text(uint64_t bytes) {
  const double megabytes = double(bytes) / mebibyte;
  // Judged on the rounded figure, so 9.97 MB reads "10 MB" rather than "10.0 MB".
  if (std::round(megabytes * 10.0) < 100.0) return formatted("%.1f MB", megabytes);
  return formatted("%.0f MB", megabytes);
}

std::string speed_text(double bytes_per_second) {
  if (bytes_per_second >= mebibyte) return megabytes_text(static_cast<uint64_t>(bytes_per_second)) + "/s";
  return formatted("%.0f KB/s", bytes_per_second / 1024.0);
}

std::string time_left_text(double seconds) {
  // Rounded up to steps that grow with the time, so a steady download counts down calmly.
  if (seconds <= 10.0) return formatted("%.0f s left", std::max(1.0, std::ceil(seconds)));
  if (seconds < 60.0) return formatted("about %.0f s left", std::ceil(seconds / 10.0) * 10.0);
  if (seconds < 3600.0) return formatted("about %.0f min left", std::ceil(seconds / 60.0));
  return formatted("about %.0f h left", std::ceil(seconds / 3600.0));
}

std::string download_progress_text(uint64_t bytes_done, uint64_t bytes_total, const DownloadRate& rate) {
  std::string text;
  if (bytes_total > 0) {
    const uint64_t shown_done = bytes_done < bytes_total ? bytes_done : bytes_total;
    text = formatted("%.0f %%", std::floor(100.0 * double(shown_done) / double(bytes_total))) + separator;
  }
  text += megabytes_text(bytes_done) + " of " + (bytes_total == 0 ? "?" : megabytes_text(bytes_total));
  if (rate.bytes_per_second() > 0.0) text += separator + speed_text(rate.bytes_per_second());
  if (bytes_total > bytes_done) {
    if (const std::optional<double> left = rate.seconds_left(bytes_total - bytes_done))
      text += separator + time_left_text(*left);
  }
  return text;
}

}  // namespace orvale
