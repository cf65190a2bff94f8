#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace orvale {

// The speed of a download as the window sees its byte count grow, steadied so its figures neither
// jump from frame to frame nor guess in the first moments.
class DownloadRate {
 public:
  // One reading per frame while the download runs: its bytes so far at `seconds` (a steady clock).
  void sample(double seconds, uint64_t bytes_done);
  // Another download begins: nothing measured so far counts for it.
  void reset() { *this = DownloadRate(); }

  // Bytes a second; 0 until a first interval has been measured.
  double bytes_per_second() const { return speed_; }
  // Seconds until `remaining` more bytes have come; none in the first seconds, while nothing
  // flows, or when the total is unknown.
  std::optional<double> seconds_left(uint64_t remaining) const;

 private:
  std::optional<double> first_seconds_;
  double interval_start_seconds_ = 0.0;
  uint64_t interval_start_bytes_ = 0;
  double last_seconds_ = 0.0;
  double speed_ = 0.0;
};

// "3.4 MB" under 10 MB, else whole megabytes ("700 MB"); 1 MB is 1048576 bytes.
std::string megabytes_text(uint64_t bytes);
// "2.5 MB/s", "340 KB/s".
std::string speed_text(double bytes_per_second);
// Rounded so it moves in calm steps: "8 s left", "about 40 s left", "about 3 min left", "about 2 h left".
std::string time_left_text(double seconds);
// "38 % · 2.4 MB of 6.3 MB · 1.2 MB/s · about 5 s left"; the parts not known yet are left out, and
// an unknown total (0) reads as "2.4 MB of ?".
std::string download_progress_text(uint64_t bytes_done, uint64_t bytes_total, const DownloadRate& rate);

}  // namespace orvale
