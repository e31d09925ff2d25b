// Serving every port is for simulated boards alone: the servers offer no way
// to do it on any other port bus, such as the machine's own ports.

#include <gtest/gtest.h>

#include <array>
#include <type_traits>

#include "helper/BoardPorts.h"
#include "helper/EveryPort.h"
#include "helper/HelperSocketServer.h"
#include "helper/RequestServer.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/PortBus.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

static_assert(!std::is_constructible_v<RequestServer, PortBus&>);
static_assert(!std::is_constructible_v<HelperSocketServer, PortBus&, AccessPolicy>);

bool Access(RequestServer& server, std::uint32_t code, std::uint32_t port) {
  std::array<std::uint8_t, driver::port::kLength> b{};
  driver::Put32(b, driver::port::kAddress, port);
  return server.Serve(code, b);
}

TEST(EveryPort, ServesEveryPortOfASimulatedBoardThatItsAllowListRefuses) {
  auto board = sim::MakeReferenceBoard("QRS");
  const std::unique_ptr<RequestServer> every = ServeEveryPort(*board);
  RequestServer guarded(*board, PortsForBoard(SurveyBoard(*board), *board), {});
  // A legacy port, a VGA port and the PCI configuration address.
  for (const std::uint32_t port : {0x80u, 0x3C0u, 0xCF8u}) {
    for (const std::uint32_t code : {driver::kReadPort, driver::kWritePort}) {
      const std::uint64_t before = board->AccessCount();
      EXPECT_TRUE(Access(*every, code, port)) << std::hex << port << " " << code;
      EXPECT_GT(board->AccessCount(), before) << std::hex << port << " " << code;
      EXPECT_FALSE(Access(guarded, code, port)) << std::hex << port << " " << code;
    }
  }
  EXPECT_FALSE(Access(*every, driver::kReadPort, 0x10000));  // no such port
}

}  // namespace
}  // namespace corvane
