#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>

#include "core/app_id.h"
#include "platform/window_claim.h"
#include "platform/window_claim_parts.h"

namespace orvale::platform {

// A listening socket in the abstract namespace, named after the folder: no file to go stale or to
// need a writable folder, and the kernel frees the name when its process ends, however it ends.
struct WindowClaim {
  int socket = -1;
};

void WindowClaimDeleter::operator()(WindowClaim* claim) const {
  if (claim->socket >= 0) close(claim->socket);
  delete claim;
}

namespace {

constexpr int answer_wait_ms = 2000;

struct SocketName {
  sockaddr_un address{};
  socklen_t length = 0;
};

SocketName socket_name(const std::filesystem::path& launcher_folder) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::weakly_canonical(launcher_folder, error);
  if (error) folder = launcher_folder;
  // The leading zero byte puts the name in the abstract namespace.
  const std::string name = std::string(1, '\0') + app_id + ".window." + window_claim_key(folder.native());
  SocketName result;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path, name.data(), name.size());
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  return result;
}

}  // namespace

// Connects to the holder and waits a moment for its answer, which it gives when it has raised its
// window (at its next frame).
bool ask_holder(const std::filesystem::path& launcher_folder) {
  const SocketName name = socket_name(launcher_folder);
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return false;
  bool answered = false;
  if (connect(connection, reinterpret_cast<const sockaddr*>(&name.address), name.length) == 0) {
    pollfd waiting{connection, POLLIN, 0};
    char reply[4] = {};
    answered = poll(&waiting, 1, answer_wait_ms) == 1 && recv(connection, reply, sizeof reply, 0) > 0 &&
               reply[0] == 'o';
  }
  close(connection);
  return answered;
}

ClaimOutcome try_claim_once(const std::filesystem::path& launcher_folder, WindowClaimOwner& claim) {
  const SocketName name = socket_name(launcher_folder);
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listening < 0) return ClaimOutcome::Unavailable;
  if (bind(listening, reinterpret_cast<const sockaddr*>(&name.address), name.length) == 0 &&
      listen(listening, 8) == 0) {
    claim.reset(new WindowClaim{listening});
    return ClaimOutcome::Claimed;
  }
  const int error = errno;
  close(listening);
  return error == EADDRINUSE ? ClaimOutcome::HeldElsewhere : ClaimOutcome::Unavailable;
}

bool take_front_request(WindowClaim& claim) {
  bool asked = false;
  for (;;) {
    const int connection = accept4(claim.socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return asked;
    asked = true;
    // The asker sends nothing, so the close after the answer loses nothing on its way.
    send(connection, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(connection);
  }
}

}  // namespace orvale::platform
