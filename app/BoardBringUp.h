#pragma once
// What start-up finds on a board once its channel is open: the BIOS
// identification, the section of the settings that describes the board (the
// model code, or on a board the kernel's drivers serve the kernel's board
// name), its devices and its fan and temperature channels.

#include <string>

#include "engine/BoardChannels.h"
#include "engine/BoardDevices.h"

namespace corvane {

struct FoundBoard {
  std::string biosIdString;
  std::string modelCode;  // the settings section
  BoardDevices devices;
  BoardChannels channels;
};

// Identifies the board on the open channel and runs discovery. A board with no
// monitor on its ports that the kernel names is a kernel board: the keys its
// section lacks are filled in first, then its kernel devices are found.
FoundBoard FindBoard();

}  // namespace corvane
