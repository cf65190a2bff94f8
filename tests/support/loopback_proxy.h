#pragma once
#include <filesystem>
#include <string>

#include "support/script_child.h"
#include "support/temp_dir.h"

namespace orvale::test {

// A real HTTP proxy on 127.0.0.1 (connect_proxy.py): CONNECT tunnels and plain forwarding to the
// loopback servers, one log line per request it was asked. Stopped by the destructor.
class LoopbackProxy {
 public:
  // False (with the reason on stderr) when it did not come up.
  bool start();

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request lines it was asked, one a line ("CONNECT localhost:PORT HTTP/1.1").
  std::string requests() const;

 private:
  TempDir work_;
  ScriptChild script_;
  int port_ = 0;
};

}  // namespace orvale::test
