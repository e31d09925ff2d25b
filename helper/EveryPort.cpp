/*
 * Builds a request server over a simulated board, and a port list with `any_` set.
 */
#include "helper/EveryPort.h"

namespace corvane {

std::unique_ptr<RequestServer> ServeEveryPort(sim::Board& board) {
  return std::unique_ptr<RequestServer>(new RequestServer(board));
}

PortAllowList AnyPortOf(const sim::Board& /*board*/) {
  PortAllowList list;
  list.any_ = true;
  return list;
}

}  // namespace corvane
