#pragma once
// Works out, from the board itself, which ports the program touches on it:
// reads PCI configuration space and the Super I/O configuration as the
// program's probes do, and lists the chips' registers found there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/ControlledRegisters.h"
#include "helper/PortAllowList.h"
#include "hw/channel/IOInterface.h"
#include "hw/channel/PortBus.h"

namespace corvane {

struct BoardSurvey {
  std::string modelCode;                       // first three characters of the BIOS identification
  std::optional<std::uint16_t> superIoId;      // configuration registers 0x20/0x21 of the chip that answered
  std::optional<std::uint8_t> monitorDevice;   // that chip's logical device of the hardware monitor
  std::optional<std::uint16_t> monitorBase;    // the monitor's base as the Super I/O reports it, when usable
  std::optional<SmbusHostIdentity> smbus;
  std::vector<std::string> chips;              // what was found, for the log
};

// Whether a base read from the board (a chip's or the firmware's) can be
// served: aligned to `alignment`, clear of the legacy ports below 0x200, and
// with its `span` ports below 0x10000. An unassigned base (0) and a base
// nothing answers for (0xFFFF) are not. The helper serves no port of a block
// whose base fails, so a base written into a chip never opens other ports.
bool UsableIoBase(std::uint16_t base, std::uint16_t alignment, std::uint16_t span);

// Reads the board (PCI mechanism #1, the Super I/O configuration ports, the
// BIOS identification); leaves the Super I/O out of configuration mode. With
// `probeSuperIo` false the configuration ports are not touched (a kernel
// driver holds the chip).
BoardSurvey SurveyBoard(PortBus& board, bool probeSuperIo = true);

// The ports the program may touch on a board surveyed so.
PortAllowList PortsForBoard(const BoardSurvey& survey, PortBus& board);

// Those ports, and among them the registers that steer the board.
struct BoardAccess {
  PortAllowList allowed;
  ControlledRegisters controlled;
};
BoardAccess AccessForBoard(const BoardSurvey& survey, PortBus& board);

// One 16-bit PCI configuration register through mechanism #1.
std::uint16_t ReadPciWord(PortBus& board, std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                          std::uint8_t reg);

}  // namespace corvane
