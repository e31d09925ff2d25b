#pragma once
// Serving every port, with no allow-list: only ever a simulated board's ports,
// never the machine's own. The program's in-process simulation, the helper's
// --allow-any-port (with --simulate), the tests and the benchmarks use it.

#include <memory>

#include "helper/PortAllowList.h"
#include "helper/RequestServer.h"
#include "sim/Board.h"

namespace corvane {

// Serves every port of `board`, as the kernel driver did.
std::unique_ptr<RequestServer> ServeEveryPort(sim::Board& board);
// A list that lets every port of `board` through.
PortAllowList AnyPortOf(const sim::Board& board);

}  // namespace corvane
