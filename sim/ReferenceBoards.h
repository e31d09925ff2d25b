#pragma once
// The reference boards the simulator can be: presets chosen by model code.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Board.h"
#include "sim/cpu/SimulatedCpu.h"
#include "sim/monitor/MonitorPins.h"

namespace corvane::sim {

// Model codes of the reference boards, in a fixed order.
std::vector<std::string> ReferenceBoardModels();
// A fresh board of that model code (case-sensitive), or null for an unknown code.
// Its hardware monitor answers at 0x2E/0x2F and 0x295/0x296; GetMachine() gives
// the fans and temperatures behind it.
std::unique_ptr<Board> MakeReferenceBoard(std::string_view model);

// What a simulation needs to know of a board beyond its ports: its processor
// and how its monitor's channels reach the machine.
struct BoardHardware {
  CpuSpec cpu;
  MonitorWiring wiring;
  // Full-scale value of fan output 1..3's duty register; 0 where the chip has no such output.
  std::array<int, 3> dutyFullScale{};
  // The board has a clock generator whose PLL drives the processor's bus.
  bool clockGenerator = false;
};
// That of the reference board of that model code (or of the kernel board), or
// none for an unknown code.
std::optional<BoardHardware> ReferenceBoardHardware(std::string_view model);

}  // namespace corvane::sim
