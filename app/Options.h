#pragma once
// The program's command line. The options only choose how the board is reached
// (and, in simulation, how fast time runs) and which settings file is used;
// everything else is in the settings.

#include <optional>
#include <string>
#include <vector>

#include "app/BoardConnection.h"

namespace corvane {

struct StartOptions {
  ChannelOptions channel;
  double speed = 1.0;          // simulation only
  std::string scenarioPath;    // simulation only: a repeatable load and heat schedule
  std::string simStatePath;    // simulation only: one line of machine state per simulated second
  std::string statusPath;      // where each sample is published; empty: the default place
  bool userConfig = false;     // settings in the user's config folder, not the current one
  bool socketGiven = false;    // --socket named the helper's socket
  std::string controlPath;     // a named pipe a script drives the program through; empty: none
  std::string sysfsRoot;       // where the kernel's sysfs is read; empty: /sys
};

struct ParsedOptions {
  enum class Outcome { kRun, kExit };
  Outcome outcome = Outcome::kRun;
  int exitCode = 0;     // with kExit: 0 after --help/--version, 2 for a bad option
  std::string message;  // text for stdout (help, version) or stderr (error)
  StartOptions options;
};

// Parses argv[1..]; never throws and never exits.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

}  // namespace corvane
