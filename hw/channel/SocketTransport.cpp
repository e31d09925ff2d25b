/*
 * Carries each driver request to the helper over a stream socket as one frame and waits for its
 * reply. DeviceIoControl holds the mutex over the whole exchange, so one request at a time is in
 * flight and the next bytes to arrive belong to it. When the stream breaks or loses its framing,
 * Exchange closes it and leaves fd_ at -1, which makes the next request connect again.
 */
#include "hw/channel/SocketTransport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hw/channel/DriverProtocol.h"

namespace corvane {
namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by default
    // end the process.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Reads into data[0, capacity) until at least `minimum` bytes have arrived;
// `got` counts them. Takes whatever is there in each read, so a reply the
// helper wrote in one piece usually arrives in one call.
bool ReadAtLeast(int fd, std::uint8_t* data, std::size_t capacity, std::size_t minimum, std::size_t& got) {
  while (got < minimum) {
    const ssize_t n = ::recv(fd, data + got, capacity - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means that the peer closed the connection, which fails the read just as an error does.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int ConnectUnixSocket(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the terminating NUL copied below needs the
  // last byte.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    error = "socket path is empty or too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot create a socket: ") + std::strerror(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // The message is built before close(), which may change errno.
    error = "cannot reach corvane-helper at " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<SocketTransport> SocketTransport::Connect(const std::string& path, std::string& error) {
  const int fd = ConnectUnixSocket(path, error);
  if (fd < 0) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<SocketTransport>(new SocketTransport(path, fd));
}

SocketTransport::~SocketTransport() { Disconnect(); }

// Takes no lock itself: Exchange calls it with the mutex held, and the destructor when no request
// may be running.
void SocketTransport::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SocketTransport::DeviceIoControl(std::uint32_t code, std::span<std::uint8_t> buffer) {
  if (buffer.size() > driver::frame::kMaxBufferLength) return false;
  std::lock_guard lock(mutex_);
  if (fd_ < 0) {
    // The caller learns only that the request failed, so the connection message is dropped.
    std::string ignored;
    fd_ = ConnectUnixSocket(path_, ignored);
    if (fd_ < 0) return false;
  }
  return Exchange(code, buffer);
}

// A request that fails midway is not sent again, since the helper may already have carried it out.
// The caller's buffer changes only on success.
bool SocketTransport::Exchange(std::uint32_t code, std::span<std::uint8_t> buffer) {
  std::vector<std::uint8_t> frame(driver::frame::kHeaderLength + buffer.size());
  driver::Put32(frame, 0, code);
  driver::Put32(frame, 4, static_cast<std::uint32_t>(buffer.size()));
  std::copy(buffer.begin(), buffer.end(), frame.begin() + driver::frame::kHeaderLength);
  // The reply is as long as the request, so it fits the same frame exactly.
  std::size_t got = 0;
  if (!WriteAll(fd_, frame.data(), frame.size()) ||
      !ReadAtLeast(fd_, frame.data(), frame.size(), driver::frame::kHeaderLength, got)) {
    Disconnect();
    return false;
  }
  const std::uint32_t result = driver::Get32(frame, 0);
  const std::uint32_t length = driver::Get32(frame, 4);
  // With another length there is no telling where the next reply would begin.
  if (length != buffer.size()) {  // not a reply to this request: the stream is lost
    Disconnect();
    return false;
  }
  // `got` carries over from the first read, so this returns at once when the whole reply has
  // already arrived.
  if (!ReadAtLeast(fd_, frame.data(), frame.size(), frame.size(), got)) {
    Disconnect();
    return false;
  }
  // The helper refused the request, but its reply was read to the end, so the connection stays
  // usable.
  if (result != 1) return false;
  std::copy_n(frame.begin() + driver::frame::kHeaderLength, length, buffer.begin());
  return true;
}

}  // namespace corvane
