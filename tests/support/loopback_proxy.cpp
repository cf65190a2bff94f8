/*
 * Runs connect_proxy.py as a child, takes its port from the JSON on its first output line, and
 * reads its log back from the work folder.
 */
#include "support/loopback_proxy.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace orvale::test {

bool LoopbackProxy::start() {
  const std::string script = (std::filesystem::path(__FILE__).parent_path() / "connect_proxy.py").string();
  const std::string line = script_.start({script, "--log", (work_ / "proxy.log").string()});
  // Parsing without exceptions turns an empty or broken line into a non-object, which ends as port
  // 0 below.
  const nlohmann::json info = nlohmann::json::parse(line, nullptr, false);
  port_ = info.is_object() ? info.value("port", 0) : 0;
  if (port_ == 0) {
    std::fprintf(stderr, "proxy did not come up: %s\n", line.c_str());
    script_.stop();
    return false;
  }
  return true;
}

std::string LoopbackProxy::requests() const { return read_file(work_ / "proxy.log"); }

}  // namespace orvale::test
