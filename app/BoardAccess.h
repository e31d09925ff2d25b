#pragma once
// Why the board could not be reached, told the way a user can act on it: the
// helper is not installed, does not run, or refuses this user; the direct
// ports need root; no simulated board has that model code. The window, the
// status file and corvane-probe show the same words.

#include <string>

#include "app/BoardConnection.h"

namespace corvane {

// The group whose members may talk to corvane-helper.
inline constexpr const char* kHelperGroup = "corvane";

// What the system says about the way to the board, gathered once the
// connection has failed.
struct BoardAccessFacts {
  ChannelOptions::Backend backend = ChannelOptions::Backend::kHelper;
  std::string socketPath;
  std::string model;             // simulated board's model code
  bool socketPresent = false;    // something exists at socketPath
  bool helperInstalled = false;  // the helper program or its socket unit is on this machine
  int connectErrno = 0;          // errno of one connection attempt; 0 when it connected
  bool inGroupNow = false;       // this process carries the group
  bool inGroupNextLogin = false; // the group lists this user (effective from the next login)
  std::string userName;
};

// Looks at the socket, the installed helper and its units, and this user's groups.
BoardAccessFacts GatherBoardAccessFacts(const ChannelOptions& options);

// One or two lines: what is missing, then what to do about it.
std::string NotConnectedNotice(const BoardAccessFacts& facts);

// The board answered but has no hardware monitor this program knows.
std::string NoMonitorNotice(const std::string& modelCode);

}  // namespace corvane
