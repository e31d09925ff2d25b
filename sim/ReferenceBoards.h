#pragma once
// The reference boards the simulator can be: presets chosen by model code.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Board.h"

namespace corvane::sim {

// Model codes of the reference boards, in a fixed order.
std::vector<std::string> ReferenceBoardModels();
// A fresh board of that model code (case-sensitive), or null for an unknown code.
// Its hardware monitor answers at 0x2E/0x2F and 0x295/0x296; GetMachine() gives
// the fans and temperatures behind it.
std::unique_ptr<Board> MakeReferenceBoard(std::string_view model);

}  // namespace corvane::sim
