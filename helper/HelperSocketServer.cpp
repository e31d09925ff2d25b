#include "helper/HelperSocketServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "helper/ClientSession.h"
#include "helper/FrameCodec.h"
#include "hw/channel/Clock.h"
#include "hw/channel/DriverProtocol.h"

namespace corvane {
namespace {

constexpr mode_t kSocketMode = 0660;
constexpr mode_t kOwnerOnlyMask = 0177;
constexpr int kListenBacklog = 16;
// How long the accept loop rests when the process is out of descriptors.
constexpr int kAcceptRetryMs = 100;
// The longest the accept loop of a server that ends when idle sleeps between
// looks at the time, while no connection is open.
constexpr std::int64_t kIdleLookMs = 250;
// Room for the largest frame a client may send, so a frame never straddles a refill.
constexpr std::size_t kReceiveCapacity = driver::frame::kHeaderLength + driver::frame::kMaxBufferLength;

// Reads errno, so it must be called before any cleanup that could change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool MakeAddress(const std::string& path, sockaddr_un& address, std::string& error) {
  address = {};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit as well: with the 108 bytes Linux gives sun_path, the longest
  // path accepted has 107 characters.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "socket path is empty or too long: " + path;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

enum class Occupant { kLive, kStale, kUnknown };

// Knocks at the socket file: a live server accepts, a stale file refuses.
Occupant KnockAt(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Occupant::kUnknown;
  const int status = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved before close, which may overwrite errno.
  const int reason = errno;
  ::close(fd);
  // EAGAIN speaks of a listener that cannot take the connection right now, so it counts as live.
  // Errors other than a refusal prove nothing, and the caller then leaves the file in place.
  if (status == 0 || reason == EAGAIN) return Occupant::kLive;
  return reason == ECONNREFUSED ? Occupant::kStale : Occupant::kUnknown;
}

// Makes `path` free for a new socket: absent, or a stale socket (removed here).
bool ClaimSocketPath(const std::string& path, const sockaddr_un& address, std::string& error) {
  struct stat status {};
  // lstat does not follow a symbolic link, so a link at this path is rejected below as not being a
  // socket, even if it points to one.
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    error = SystemError("cannot look at " + path);
    return false;
  }
  if (!S_ISSOCK(status.st_mode)) {
    error = path + " exists and is not a socket; leaving it alone";
    return false;
  }
  switch (KnockAt(address)) {
    case Occupant::kLive:
      error = path + " is already in use by a running helper";
      return false;
    case Occupant::kUnknown:
      error = "cannot tell whether the socket " + path + " is still in use";
      return false;
    case Occupant::kStale:
      break;
  }
  if (::unlink(path.c_str()) != 0) {
    error = SystemError("cannot remove the stale socket " + path);
    return false;
  }
  return true;
}

// Repeats after partial sends. MSG_NOSIGNAL turns a vanished peer into an error return instead of
// a SIGPIPE that could end the whole process.
bool SendAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

// How long (real milliseconds, for poll) a connection's thread may wait for
// input before one of its deadlines is due: the end of a silent holder's lease
// (its own or another connection's) and that of an unfinished frame; -1 for
// as long as it takes when neither runs.
int WaitMs(RequestServer& requests, std::size_t filled, std::int64_t frameBegunMs) {
  std::optional<std::int64_t> due = requests.MsUntilSilentLeaseEnds();
  if (filled > 0) {
    const std::int64_t frameLeft = std::max<std::int64_t>(0, frameBegunMs + kFrameDeadlineMs - CurrentClock().NowMs());
    due = due ? std::min(*due, frameLeft) : frameLeft;
  }
  if (!due) return -1;
  const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
      CurrentClock().RealDuration(std::chrono::milliseconds(*due)));
  // Rounded up, so that the deadline has passed when the wait ends.
  return static_cast<int>(std::min<std::int64_t>(real.count() + 1, kFrameDeadlineMs));
}

// A client that stops reading its replies must not hold the connection's
// thread in a send, where it would end no silent lease: a reply that cannot be
// sent within kFrameDeadlineMs ends the connection.
void LimitSendTime(int fd) {
  const auto real = std::chrono::duration_cast<std::chrono::microseconds>(
      CurrentClock().RealDuration(std::chrono::milliseconds(kFrameDeadlineMs)));
  const std::int64_t us = std::max<std::int64_t>(real.count(), 1);
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(us / 1'000'000);
  limit.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Serves one connection until the peer hangs up, the connection is shut down,
// a frame that cannot be a request arrives, a frame begun is not whole within
// kFrameDeadlineMs, or a reply cannot be sent within it. Whatever one read
// brings is answered with one write. Between requests the thread sleeps until
// input comes or a deadline is due, so an idle connection costs no wake-ups.
void ServeConnection(int fd, DriverRequestSink& sink, RequestServer& requests) {
  LimitSendTime(fd);
  std::vector<std::uint8_t> input(kReceiveCapacity);
  std::vector<std::uint8_t> replies;
  std::size_t filled = 0;
  std::int64_t frameBegunMs = 0;  // when the first byte of the unfinished frame came
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, WaitMs(requests, filled, frameBegunMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    requests.EndSilentLease();
    const std::int64_t nowMs = CurrentClock().NowMs();
    if (filled > 0 && nowMs - frameBegunMs >= kFrameDeadlineMs) return;
    if (ready == 0) continue;
    const ssize_t got = ::recv(fd, input.data() + filled, input.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    if (filled == 0) frameBegunMs = nowMs;
    filled += static_cast<std::size_t>(got);
    replies.clear();
    const StreamStep step = ServeFrames({input.data(), filled}, sink, replies);
    if (!SendAll(fd, replies) || step.close) return;
    std::memmove(input.data(), input.data() + step.consumed, filled - step.consumed);
    filled -= step.consumed;
    if (step.consumed > 0) frameBegunMs = nowMs;  // what is left began with this read
  }
}

}  // namespace

// Members are initialised in declaration order, so `ownRequests_` has to be declared ahead of
// `requests_`, which is bound to the object it holds.
HelperSocketServer::HelperSocketServer(std::unique_ptr<RequestServer> requests, AccessPolicy policy)
    : ownRequests_(std::move(requests)), requests_(*ownRequests_), policy_(policy) {}

// The caller keeps ownership of `requests` and must keep it alive until this server has stopped.
HelperSocketServer::HelperSocketServer(RequestServer& requests, AccessPolicy policy, Report report)
    : requests_(requests), report_(std::move(report)), policy_(policy) {}

HelperSocketServer::~HelperSocketServer() { Stop(); }

bool HelperSocketServer::Start(const std::string& path, std::string& error) {
  if (!Open(path, error)) return false;
  StartAccepting();
  return true;
}

// Only prepares the socket; clients can queue from here on but are not served until
// StartAccepting. If listening fails, the wake event is closed again so that a later Open starts
// afresh.
bool HelperSocketServer::Open(const std::string& path, std::string& error) {
  if (listenFd_ >= 0) {
    error = "the helper socket is already open at " + path_;
    return false;
  }
  if (!MakeWakeEvent(error)) return false;
  if (!Listen(path, error)) {
    ::close(wakeFd_);
    wakeFd_ = -1;
    return false;
  }
  stopping_ = false;
  return true;
}

// Takes ownership of `fd` in every case and closes it on failure. The empty path tells Stop that
// there is no socket file to remove.
bool HelperSocketServer::Adopt(int fd, std::string& error) {
  if (listenFd_ >= 0) {
    error = "the helper socket is already open";
    ::close(fd);
    return false;
  }
  if (!MakeWakeEvent(error)) {
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  path_.clear();
  stopping_ = false;
  return true;
}

bool HelperSocketServer::MakeWakeEvent(std::string& error) {
  // The event is written once by Stop and never read, so it stays readable and ends both the
  // accept loop's poll and a pause in WaitBeforeRetry.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ >= 0) return true;
  error = SystemError("cannot create an event descriptor");
  return false;
}

void HelperSocketServer::EndWhenIdle(std::int64_t graceMs, std::function<void()> ended) {
  graceMs_ = graceMs;
  ended_ = std::move(ended);
}

void HelperSocketServer::StartAccepting() {
  if (listenFd_ < 0 || acceptThread_.joinable()) return;
  idleSinceMs_ = CurrentClock().NowMs();
  acceptThread_ = std::thread(&HelperSocketServer::AcceptLoop, this);
}

bool HelperSocketServer::AnyConnectionOpen() const {
  return std::any_of(connections_.begin(), connections_.end(), [](const Connection& c) { return !c.done; });
}

int HelperSocketServer::AcceptWaitMs() {
  std::lock_guard lock(mutex_);
  if (!ended_ || AnyConnectionOpen()) return -1;  // the last one to close wakes the loop
  const std::int64_t left = graceMs_ - (CurrentClock().NowMs() - idleSinceMs_);
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, kIdleLookMs));
}

bool HelperSocketServer::IdleLongEnough() {
  std::lock_guard lock(mutex_);
  return !AnyConnectionOpen() && CurrentClock().NowMs() - idleSinceMs_ >= graceMs_;
}

bool HelperSocketServer::Stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool HelperSocketServer::Listen(const std::string& path, std::string& error) {
  sockaddr_un address{};
  if (!MakeAddress(path, address, error) || !ClaimSocketPath(path, address, error)) return false;
  // Non-blocking, so that accept4 returns with an error instead of hanging if the client has gone
  // between poll and accept.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = SystemError("cannot create a socket");
    return false;
  }
  // Made for the owner alone; opened to the group below once it is the group's.
  const mode_t mask = ::umask(kOwnerOnlyMask);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int reason = errno;
  ::umask(mask);
  if (!bound) {
    errno = reason;
    error = SystemError("cannot bind the socket " + path);
    ::close(fd);
    return false;
  }
  // Nobody can connect before listen(), so the mode and group are right in time.
  struct stat status {};
  // The steps run in order and the first failure skips the rest, leaving errno for the message.
  // The owner argument of -1 keeps the owner as it is.
  const char* failed = nullptr;
  if (::chmod(path.c_str(), kSocketMode) != 0) failed = "cannot set the mode of ";
  else if (policy_.group && ::lchown(path.c_str(), static_cast<uid_t>(-1), *policy_.group) != 0)
    failed = "cannot give the group to ";
  else if (::lstat(path.c_str(), &status) != 0) failed = "cannot look at ";
  else if (::listen(fd, kListenBacklog) != 0) failed = "cannot listen on ";
  if (failed != nullptr) {
    error = SystemError(failed + path);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  listenFd_ = fd;
  path_ = path;
  // Identifies the file just made, so that Stop can tell it from one another process may since
  // have put at the same path.
  socketDevice_ = status.st_dev;
  socketInode_ = status.st_ino;
  return true;
}

void HelperSocketServer::Stop() {
  if (listenFd_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Connection& connection : connections_)
      if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
  }
  Wake();
  if (acceptThread_.joinable()) acceptThread_.join();
  // The accept loop has ended: no connection is added any more.
  for (Connection& connection : connections_) connection.thread.join();
  connections_.clear();
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  // Remove the socket file only if it is still the one this server made.
  struct stat status {};
  if (!path_.empty() && ::lstat(path_.c_str(), &status) == 0 && status.st_dev == socketDevice_ &&
      status.st_ino == socketInode_)
    ::unlink(path_.c_str());
}

void HelperSocketServer::AcceptLoop() {
  for (;;) {
    pollfd watched[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(watched, 2, AcceptWaitMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) {
      // A closed connection's wake and Stop()'s may both be in the counter:
      // the stop is looked for once it has been read.
      std::uint64_t wakes = 0;
      while (::read(wakeFd_, &wakes, sizeof wakes) < 0 && errno == EINTR) {
      }
      if (Stopping()) return;
      continue;
    }
    if ((watched[0].revents & POLLIN) == 0) {
      if (ready == 0 && IdleLongEnough()) {
        ended_();
        return;
      }
      continue;
    }
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) WaitBeforeRetry();
      continue;
    }
    PeerCredentials peer;
    if (!ReadPeerCredentials(fd, peer) || PeerAllowedAtOnce(peer, policy_) == false) {
      ::close(fd);
      continue;
    }
    ReapFinished();
    if (const std::string refusal = NoRoomFor(peer); !refusal.empty()) {
      ::close(fd);
      if (report_) report_("closed a connection at once: " + refusal);
      continue;
    }
    Admit(fd, peer);
  }
}

void HelperSocketServer::WaitBeforeRetry() {
  pollfd wake{wakeFd_, POLLIN, 0};
  ::poll(&wake, 1, kAcceptRetryMs);
}

// Takes ownership of `fd`. The thread is started under the lock, so the new connection cannot be
// marked done, and then reaped, before its `thread` member is set.
void HelperSocketServer::Admit(int fd, const PeerCredentials& peer) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    ::close(fd);
    return;
  }
  Connection& connection = connections_.emplace_back(Connection{fd, peer, {}, false});
  try {
    connection.thread = std::thread(&HelperSocketServer::Serve, this, std::ref(connection));
  } catch (const std::system_error&) {  // out of threads: turn this client away
    connections_.pop_back();
    ::close(fd);
  }
}

// Returns an empty string when there is room. User 0 is exempt from the limit per user but not
// from the total. The accept loop admits clients one by one, so the count can only fall between
// this check and Admit.
std::string HelperSocketServer::NoRoomFor(const PeerCredentials& peer) {
  std::lock_guard lock(mutex_);
  std::size_t open = 0, ofUser = 0;
  for (const Connection& connection : connections_) {
    if (connection.done) continue;
    ++open;
    if (connection.peer.uid == peer.uid) ++ofUser;
  }
  if (open >= kMaxConnections) return std::to_string(kMaxConnections) + " are open";
  if (peer.uid != 0 && ofUser >= kMaxConnectionsPerUser)
    return std::to_string(kMaxConnectionsPerUser) + " of user " + std::to_string(peer.uid) + " are open";
  return {};
}

void HelperSocketServer::Serve(Connection& connection) {
  ClientSession session(requests_, report_, attributes_, smbus_);
  if (PeerAllowed(connection.peer, policy_)) ServeConnection(connection.fd, session, requests_);
  session.Close();
  std::lock_guard lock(mutex_);
  ::close(connection.fd);
  connection.fd = -1;
  connection.done = true;
  idleSinceMs_ = CurrentClock().NowMs();
  if (ended_ && !AnyConnectionOpen()) Wake();
}

void HelperSocketServer::Wake() {
  const std::uint64_t wake = 1;
  while (::write(wakeFd_, &wake, sizeof wake) < 0 && errno == EINTR) {
  }
}

void HelperSocketServer::ReapFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Taken before the splice, which moves the node into `finished`; stepping on from `it`
      // afterwards would walk that list instead.
      const auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  // Joined after the lock is released, as a thread that has just set `done` may still be on its
  // way out.
  for (Connection& connection : finished) connection.thread.join();
}

}  // namespace corvane
