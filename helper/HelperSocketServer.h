#pragma once
// The helper's Unix stream socket: accepts connections from root and the
// members of one group, up to a bound, serves each connection's request frames
// on a thread of its own, and closes a connection that sends a frame that
// cannot be a request or does not arrive whole in time. Frames are read
// outside the board's lock: a client that sends slowly holds only its own
// thread. Each connection may register a restore list, performed when it
// closes uncleared, and may hold the control lease, which ends when it closes.
// The accept thread reads only the peer's credentials; a look-up in the user
// and group databases is made on the connection's own thread.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "helper/AttributeServer.h"
#include "helper/PeerAccess.h"
#include "helper/RequestServer.h"
#include "helper/SmbusServer.h"

namespace corvane {

// Connections served at once; a connection beyond them is closed at once.
constexpr std::size_t kMaxConnections = 16;
// Connections of one user (root aside), so that no member can take every place.
constexpr std::size_t kMaxConnectionsPerUser = 4;
// Once a frame has begun, its last byte must come within this time, or the
// connection is closed.
constexpr std::int64_t kFrameDeadlineMs = 10'000;

class HelperSocketServer {
 public:
  using Report = std::function<void(const std::string& line)>;
  // Serves through `requests`, which it keeps.
  HelperSocketServer(std::unique_ptr<RequestServer> requests, AccessPolicy policy);
  // Serves through `requests` (with its allow-list); events go to `report`.
  HelperSocketServer(RequestServer& requests, AccessPolicy policy, Report report = {});
  ~HelperSocketServer();
  HelperSocketServer(const HelperSocketServer&) = delete;
  HelperSocketServer& operator=(const HelperSocketServer&) = delete;

  // Claims `path` (a stale socket left there is replaced; a live server or a
  // file that is not a socket is left alone), creates the socket mode 0660 in
  // the policy's group and starts accepting. False with a message in `error`.
  bool Start(const std::string& path, std::string& error);
  // Start in two steps: the socket (while the process may still need its
  // privileges for the folder and the group), then the threads.
  bool Open(const std::string& path, std::string& error);
  // Serves on a listening socket made by someone else (the service manager),
  // taking ownership of `fd`; its file is the service manager's and stays when
  // the server stops.
  bool Adopt(int fd, std::string& error);
  void StartAccepting();
  // Serves kernel attribute writes through `attributes` too (before accepting).
  void ServeAttributes(AttributeServer& attributes) { attributes_ = &attributes; }
  // Serves SMBus transactions through `smbus` too (before accepting).
  void ServeSmbus(SmbusServer& smbus) { smbus_ = &smbus; }
  // Once no connection has been open for `graceMs` (on the current clock),
  // stops accepting and calls `ended` (on the accept thread). A connection
  // waiting to be accepted is left in the socket's queue for whoever serves
  // it next. Before accepting.
  void EndWhenIdle(std::int64_t graceMs, std::function<void()> ended);
  // Stops accepting, closes every connection, waits for their threads and
  // removes the socket file it made. Safe to call more than once.
  void Stop();

 private:
  struct Connection {
    int fd;
    PeerCredentials peer;
    std::thread thread;
    bool done = false;
  };

  bool Listen(const std::string& path, std::string& error);
  bool MakeWakeEvent(std::string& error);
  void AcceptLoop();
  // How long the accept loop may wait for a connection: for ever, or, while
  // it is to end when idle and no connection is open, until its next look.
  int AcceptWaitMs();
  bool IdleLongEnough();
  bool AnyConnectionOpen() const;  // with mutex_ held
  bool Stopping();
  void Wake();
  void Admit(int fd, const PeerCredentials& peer);
  void Serve(Connection& connection);
  void ReapFinished();
  void WaitBeforeRetry();
  // Why a connection of `peer` cannot be taken now; empty when it can.
  std::string NoRoomFor(const PeerCredentials& peer);

  std::unique_ptr<RequestServer> ownRequests_;
  RequestServer& requests_;
  AttributeServer* attributes_ = nullptr;
  SmbusServer* smbus_ = nullptr;
  Report report_;
  AccessPolicy policy_;
  std::string path_;
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread acceptThread_;
  std::function<void()> ended_;  // set: end when idle
  std::int64_t graceMs_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;              // guarded by mutex_
  std::list<Connection> connections_;  // guarded by mutex_
  std::int64_t idleSinceMs_ = 0;       // guarded by mutex_: when the last connection closed
};

}  // namespace corvane
