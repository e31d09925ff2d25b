/*
 * Listens on a Unix socket where the connection itself is the message: no byte is read or written.
 * CallFirst() connects and closes; in the running copy the notifier wakes Accept(), which checks
 * the peer's user and emits showRequested(). Each failure in the constructor leaves fd_ at -1, and
 * the destructor then touches neither socket nor file.
 */
#include "desktop/InstanceBeacon.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "hw/channel/SocketTransport.h"

namespace corvane {
namespace {

constexpr int kBacklog = 4;

bool FromThisUser(int fd) {
  // The kernel fills in these credentials, so the client cannot choose the uid compared here.
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

}  // namespace

std::string InstanceBeacon::DefaultPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/HalvernCorvane.sock";
  return "/tmp/HalvernCorvane-" + std::to_string(::getuid()) + ".sock";
}

InstanceBeacon::InstanceBeacon(std::string path) : path_(path.empty() ? DefaultPath() : std::move(path)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its closing zero must both fit sun_path, hence >= and the + 1 in the copy.
  if (path_.size() >= sizeof(address.sun_path)) return;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  ::unlink(path_.c_str());
  // The umask belongs to the whole process, so it is put back right after bind() has made the
  // socket file.
  const mode_t mask = ::umask(0077);  // only this user may connect
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(mask);
  if (!bound || ::listen(fd, kBacklog) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &InstanceBeacon::Accept);
}

InstanceBeacon::~InstanceBeacon() {
  if (fd_ < 0) return;
  // The notifier goes before the descriptor it watches is closed.
  notifier_.reset();
  ::close(fd_);
  ::unlink(path_.c_str());
}

void InstanceBeacon::Accept() {
  bool asked = false;
  // Takes every waiting connection until the non-blocking accept fails, so several starts at once
  // give one signal.
  for (int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); client >= 0;
       client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) {
    asked = asked || FromThisUser(client);
    ::close(client);
  }
  if (asked) emit showRequested();
}

bool InstanceBeacon::CallFirst(std::string path) {
  std::string ignored;
  const int fd = ConnectUnixSocket(path.empty() ? DefaultPath() : path, ignored);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace corvane
