#pragma once
#include <exception>
#include <string>

#include "log/log.h"
#include "update/update_messages.h"

namespace orvale {

// The last line of defence around work driven by outside input (the worker's jobs, the headless
// runs): a failure that escaped as an exception (out of memory for a size a server or an archive
// named, a thread-library error) still ends as a message and a result, never as a dead process.
template <typename Job>
bool run_guarded(const char* what, Job&& job, std::string& message) {
  try {
    return job(message);
  } catch (const std::exception& e) {
    log_line(std::string(what) + " stopped by an unexpected error: " + e.what());
  } catch (...) {
    log_line(std::string(what) + " stopped by an unexpected error");
  }
  message = update_messages::internal_fault;
  return false;
}

}  // namespace orvale
