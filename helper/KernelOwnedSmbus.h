#pragma once
// A simulated board whose SMBus a kernel driver owns, served as the helper
// serves a real one: the stand-in /sys and /dev laid out, the controller's
// ports withheld from the board's allow-list, the transactions carried out by
// the board's kernel adapter on the adapter the tree names.

#include <cstdint>
#include <memory>

#include "helper/RequestServer.h"
#include "helper/SmbusServer.h"
#include "sim/Board.h"
#include "sim/kernel/KernelSmbus.h"
#include "sim/smbus/KernelAdapter.h"

namespace corvane {

struct KernelOwnedSmbus {
  std::unique_ptr<RequestServer> requests;  // the board's ports, the controller's withheld
  std::unique_ptr<SmbusServer> smbus;       // null where the tree shows no adapter (i2c-dev not loaded)
};

// Lays `layout` out for the board's SMBus host and serves it so; a board
// without an SMBus host gets its ports served and no SMBus server.
KernelOwnedSmbus ServeKernelOwnedSmbus(sim::Board& board, const sim::KernelSmbusLayout& layout,
                                       std::uint32_t functions = sim::kI801Functions);

}  // namespace corvane
