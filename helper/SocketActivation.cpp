/*
 * Takes over the single listening socket from the service manager and reports one of three
 * outcomes: nothing passed, an error with fd still -1, or a descriptor that is now the caller's to
 * close.
 */
#include "helper/SocketActivation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstring>

namespace corvane {

PassedSocket TakePassedSocket() {
  PassedSocket result;
  const int count = sd_listen_fds(1);
  if (count == 0) return result;
  result.passed = true;
  if (count < 0) {
    result.error = std::string("cannot take the passed sockets: ") + std::strerror(-count);
    return result;
  }
  if (count != 1) {
    result.error = "the service manager passed " + std::to_string(count) + " descriptors; one socket is served";
    // All are closed, since none will be served: with a count of 2, descriptors 3 and 4.
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) ::close(fd);
    return result;
  }
  const int fd = SD_LISTEN_FDS_START;
  if (sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) <= 0) {
    result.error = "the passed descriptor is not a listening Unix stream socket";
    ::close(fd);
    return result;
  }
  // The accept loop polls first and must never block in accept().
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    // The text is built before the close, which may change errno.
    result.error = std::string("cannot make the passed socket non-blocking: ") + std::strerror(errno);
    ::close(fd);
    return result;
  }
  result.fd = fd;
  return result;
}

}  // namespace corvane
