#pragma once
#include <system_error>
#include <thread>

namespace orvale {

// Starts `work` on `thread`; false when the system has no thread to give. The thread runs a copy,
// so the caller still has `work` to do itself, or to do without.
template <typename Work>
bool start_thread(std::thread& thread, const Work& work) {
  try {
    thread = std::thread(work);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Work on a thread of its own where one can be had, else here and now: without a thread the caller
// is slower, but the work is done all the same. Joined at the latest when this goes away.
class Beside {
 public:
  Beside() = default;
  template <typename Work>
  explicit Beside(const Work& work) {
    start(work);
  }
  ~Beside() { join(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  // After the work started before has ended.
  template <typename Work>
  void start(const Work& work) {
    join();
    if (!start_thread(thread_, work)) work();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace orvale
