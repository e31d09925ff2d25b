#pragma once
// The listening socket a service manager hands over when it starts the helper
// on the first connection (socket activation: LISTEN_FDS, LISTEN_PID, fd 3).

#include <string>

namespace corvane {

struct PassedSocket {
  bool passed = false;  // the service manager passed descriptors
  int fd = -1;          // the listening Unix stream socket, when it is one
  std::string error;    // why what was passed cannot be served on
};

// Takes the passed socket and clears the variables that announced it, so no
// program started later sees them. Exactly one descriptor, a listening
// AF_UNIX stream socket, is served on; anything else is an error.
PassedSocket TakePassedSocket();

}  // namespace corvane
