#pragma once
// The helper's Unix stream socket: accepts connections from root and the
// members of one group, serves each connection's request frames on a thread of
// its own, and closes a connection that sends a frame that cannot be a request.

#include <sys/types.h>

#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "helper/PeerAccess.h"
#include "helper/RequestServer.h"
#include "hw/channel/PortBus.h"

namespace corvane {

class HelperSocketServer {
 public:
  HelperSocketServer(PortBus& ports, AccessPolicy policy);
  ~HelperSocketServer();
  HelperSocketServer(const HelperSocketServer&) = delete;
  HelperSocketServer& operator=(const HelperSocketServer&) = delete;

  // Claims `path` (a stale socket left there is replaced; a live server or a
  // file that is not a socket is left alone), creates the socket mode 0660 in
  // the policy's group and starts accepting. False with a message in `error`.
  bool Start(const std::string& path, std::string& error);
  // Stops accepting, closes every connection, waits for their threads and
  // removes the socket file. Safe to call more than once.
  void Stop();

 private:
  struct Connection {
    int fd;
    std::thread thread;
    bool done = false;
  };

  bool Listen(const std::string& path, std::string& error);
  void AcceptLoop();
  void Admit(int fd);
  void Serve(Connection& connection);
  void ReapFinished();
  void WaitBeforeRetry();

  RequestServer requests_;
  AccessPolicy policy_;
  std::string path_;
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread acceptThread_;
  std::mutex mutex_;
  bool stopping_ = false;              // guarded by mutex_
  std::list<Connection> connections_;  // guarded by mutex_
};

}  // namespace corvane
