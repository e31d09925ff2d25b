/*
 * Takes the helper's socket path from the command line and opens the shared DriverHandle on it;
 * IsNtPlatform is set only once that connection stands.
 */
#include "tests/vm/HelperConnection.h"

#include <iostream>

#include "hw/channel/Channel.h"
#include "hw/channel/SocketTransport.h"

namespace corvane::vm {

std::string SocketArgument(int argc, char** argv, int& at) {
  at = 1;
  // A trailing "--socket" without a path doesn't match and stays the caller's first argument.
  if (at + 1 < argc && std::string(argv[at]) == "--socket") {
    at += 2;
    return argv[at - 1];
  }
  return kDefaultHelperSocket;
}

bool ConnectHelper(const std::string& socket) {
  std::string error;
  DriverHandle = SocketTransport::Connect(socket, error);
  if (!DriverHandle) {
    std::cout << "no helper at " << socket << ": " << error << "\n";
    return false;
  }
  IsNtPlatform = true;
  return true;
}

}  // namespace corvane::vm
