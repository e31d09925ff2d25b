// The helper is brought up (its service started or installed) only for the
// system's own socket of a real run: a socket named on the command line and
// the simulated board are plainly connected.

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/BoardConnection.h"
#include "app/Options.h"
#include "helper/EveryPort.h"
#include "helper/HelperSocketServer.h"
#include "hw/channel/Channel.h"
#include "hw/channel/SocketTransport.h"
#include "sim/Board.h"
#include "sim/ReferenceBoards.h"
#include "tests/helper/HelperTestSupport.h"

namespace corvane {
namespace {

// Opens one BoardConnection against a real helper socket in a temporary folder and then against
// the simulated board, with a bring-up callback that notes the path it was asked for. The outcome
// is read from Open's result, the error text and the global DriverHandle. A second test checks the
// flag that tells a socket named on the command line from the default one.
TEST(BoardConnection, TheBringUpRunsOnlyWhenGivenAndItsFailureLeavesTheChannelClosed) {
  testing::TempFolder folder;
  const std::string socket = folder / "HV_I2cIo";
  const auto board = sim::MakeReferenceBoard("QRS");
  HelperSocketServer server(ServeEveryPort(*board), AccessPolicy{::getgid()});
  std::vector<std::string> asked;
  auto bringUp = [&](bool answer) {
    return [&asked, answer](const std::string& path) {
      asked.push_back(path);
      std::string ignored;
      // The callback delivers the channel through DriverHandle. With answer false it leaves the
      // handle alone, which the null check after the first Open relies on.
      if (answer) DriverHandle = SocketTransport::Connect(path, ignored);
      return answer;
    };
  };
  BoardConnection connection;
  std::string error;
  ChannelOptions helper;
  helper.socketPath = socket;
  helper.bringUpHelper = bringUp(false);
  EXPECT_FALSE(connection.Open(helper, error));
  EXPECT_EQ(DriverHandle, nullptr);
  EXPECT_EQ(error, "cannot reach corvane-helper at " + socket + ", nor have it started");

  // Started after the failed Open, so that nothing listens at the path during that attempt.
  ASSERT_TRUE(server.Start(socket, error)) << error;
  helper.bringUpHelper = bringUp(true);
  EXPECT_TRUE(connection.Open(helper, error));
  EXPECT_NE(DriverHandle, nullptr);

  ChannelOptions simulated;
  simulated.backend = ChannelOptions::Backend::kSimulated;
  simulated.bringUpHelper = bringUp(true);
  EXPECT_TRUE(connection.Open(simulated, error));
  // The two entries come from the two helper opens. The simulated one carries a callback too but
  // must not call it.
  EXPECT_EQ(asked, (std::vector<std::string>{socket, socket}));
  connection.Close();
}

TEST(BoardConnection, OnlyTheDefaultSocketIsLeftToTheBringUp) {
  EXPECT_FALSE(ParseOptions({}).options.socketGiven);
  EXPECT_TRUE(ParseOptions({"--socket", "/tmp/elsewhere"}).options.socketGiven);
}

}  // namespace
}  // namespace corvane
