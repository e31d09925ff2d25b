/*
 * Holds an exclusive flock on a file for as long as the object lives; closing the descriptor
 * releases it, and the file itself stays.
 */
#include "desktop/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace corvane {

std::string SingleInstance::DefaultLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/HalvernCorvane.lock";
  return "/tmp/HalvernCorvane-" + std::to_string(::getuid()) + ".lock";
}

SingleInstance::SingleInstance(std::string path) {
  if (path.empty()) path = DefaultLockPath();
  // O_NOFOLLOW: a link planted in /tmp must not redirect the lock file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means another holder; other lock failures leave the flag false, as a failed
    // open does.
    heldElsewhere_ = errno == EWOULDBLOCK;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace corvane
