// A connection's restore list: registered whole or not at all, bounded,
// checked against the allow-list, performed in order when the connection
// closes uncleared.

#include <gtest/gtest.h>

#include <vector>

#include "helper/BoardPorts.h"
#include "helper/ClientSession.h"
#include "hw/channel/Channel.h"
#include "hw/monitor/ITEHwMonitorIo.h"
#include "hw/monitor/W83627HFIo.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/SimulatedChannel.h"
#include "tests/support/NoSettings.h"

namespace corvane {
namespace {

using driver::RestoreWrite;
using driver::restore::kIndexedWrite;
using driver::restore::kPortWrite;
using Out = sim::PortAccess;

// Members are built in declaration order and destroyed in reverse: the server refers to the board
// and the session to the server, so moving one of them up would leave a reference to something not
// built yet.
class ClientSessionTest : public ::testing::Test {
 protected:
  // Returns whether the session took the list; an empty vector is a valid request, which replaces
  // the list before it with nothing.
  bool Register(const std::vector<RestoreWrite>& writes) {
    std::vector<std::uint8_t> buffer = driver::EncodeRestoreWrites(writes);
    return session_.Serve(0x226080, buffer);
  }
  static Out Write(std::uint16_t port, std::uint32_t value) { return {Out::Direction::kOut, 1, port, value}; }

  std::unique_ptr<sim::Board> board_ = sim::MakeReferenceBoard("QRS");
  RequestServer requests_{*board_, PortsForBoard(SurveyBoard(*board_), *board_), {}};
  ClientSession session_{requests_};
};

// An indexed entry gives index port, data port, register and value, and is performed as two port
// writes: 0x13 to 0x295, then 0x73 to 0x296. A port entry is one write, so these three entries
// make five.
const std::vector<RestoreWrite> kFanRestore = {
    {kIndexedWrite, 0x295, 0x296, 0x13, 0x73}, {kIndexedWrite, 0x295, 0x296, 0x15, 0x81}, {kPortWrite, 0xB2, 0, 0, 0x80}};

TEST_F(ClientSessionTest, AnUnclearedListIsPerformedInOrderWhenTheConnectionCloses) {
  ASSERT_TRUE(Register(kFanRestore));
  // Tracing starts only after the registration, so the trace holds just what Close writes.
  board_->SetTracing(true);
  session_.Close();
  EXPECT_EQ(board_->Trace(), (std::vector<Out>{Write(0x295, 0x13), Write(0x296, 0x73), Write(0x295, 0x15),
                                               Write(0x296, 0x81), Write(0xB2, 0x80)}));
  board_->ClearTrace();
  session_.Close();  // once only
  EXPECT_TRUE(board_->Trace().empty());
}

TEST_F(ClientSessionTest, AClearedListLeavesNothingToDo) {
  ASSERT_TRUE(Register(kFanRestore));
  ASSERT_TRUE(Register({}));
  board_->SetTracing(true);
  session_.Close();
  EXPECT_TRUE(board_->Trace().empty());
}

TEST_F(ClientSessionTest, AListIsRefusedWholeAndTheOneBeforeStays) {
  ASSERT_TRUE(Register(kFanRestore));
  struct Case {
    const char* what;
    std::vector<RestoreWrite> writes;
  };
  // The first case opens with a write that is acceptable by itself, so a list checked and stored
  // entry by entry would show up here.
  const Case refused[] = {
      {"a port off the list", {{kIndexedWrite, 0x295, 0x296, 0x14, 0x80}, {kPortWrite, 0x80, 0, 0, 0x01}}},
      {"a data port off the list", {{kIndexedWrite, 0x295, 0x70, 0x14, 0x80}}},
      {"a value the port does not take", {{kPortWrite, 0xB2, 0, 0, 0x00}}},
      {"a kind of write it does not know", {{3, 0x295, 0x296, 0x14, 0x80}}},
      {"33 writes", std::vector<RestoreWrite>(33, {kIndexedWrite, 0x295, 0x296, 0x14, 0x80})},
  };
  // The good list is registered once, before the loop, so each round also shows that the refusals
  // before it changed nothing.
  for (const Case& c : refused) {
    EXPECT_FALSE(Register(c.writes)) << c.what;
    EXPECT_EQ(session_.RestoreList(), kFanRestore) << c.what;
  }
  // The same write as in the refused 33, so only the count decides: 32 is the most a list may
  // hold, and repeated entries are allowed.
  EXPECT_TRUE(Register(std::vector<RestoreWrite>(32, {kIndexedWrite, 0x295, 0x296, 0x14, 0x80})));
}

TEST_F(ClientSessionTest, ABufferWhoseLengthDoesNotFitItsCountIsRefused) {
  std::vector<std::uint8_t> buffer = driver::EncodeRestoreWrites(kFanRestore);
  // The count still says three while the last entry is one byte short.
  buffer.pop_back();
  EXPECT_FALSE(session_.Serve(0x226080, buffer));
  std::vector<std::uint8_t> tooShort = {1, 0};
  EXPECT_FALSE(session_.Serve(0x226080, tooShort));
  EXPECT_TRUE(session_.RestoreList().empty());
}

TEST_F(ClientSessionTest, TheRequestServerAloneDoesNotKnowTheRestoreList) {
  std::vector<std::uint8_t> buffer = driver::EncodeRestoreWrites(kFanRestore);
  // The same code and bytes succeed through a session, so the session has to handle this request
  // itself.
  EXPECT_FALSE(requests_.Serve(0x226080, buffer));
}

using testing::NoSettings;

// The Winbond chip's restore list selects bank 0 itself: the program may die
// with bank 1 or 5 selected.
TEST(FanRestoreList, WinbondOutputsGoToFullDutyWhateverBankWasLeftSelected) {
  auto board = sim::MakeReferenceBoard("PLK");
  RequestServer requests(*board, PortsForBoard(SurveyBoard(*board), *board), {});
  ClientSession session(requests);
  IsNtPlatform = true;
  DriverHandle = std::make_unique<InProcessTransport>(session);
  // A failed ASSERT returns from the test early. Declared after the session, this guard drops the
  // process-wide transport before the session it refers to is destroyed.
  struct CloseChannel {
    ~CloseChannel() { DriverHandle.reset(); }
  } closeChannel;
  {
    NoSettings settings;
    W83627HFIo monitor(settings);
    ASSERT_TRUE(monitor.Detect());
    // Moves both duties away from 0xFF, so that finding 0xFF at the end points to the restore
    // list.
    monitor.SetFanDuty1(40);
    monitor.SetFanDuty2(40);
    ASSERT_TRUE(monitor.ArmFanRestore());
    double volts = 0;
    monitor.ReadVbat(volts);  // leaves bank 5 selected
  }
  // The monitor is gone by now and the transport goes next, so nothing can reach the session once
  // it is closed.
  DriverHandle.reset();
  session.Close();
  // Read straight from the board. The bank is checked first because 0x5A and 0x5B below mean the
  // duty registers only in bank 0; bank 5 left selected would give 5 here.
  board->OutByte(0x295, 0x4E);
  EXPECT_EQ(board->InByte(0x296) & 0x07, 0);
  for (const std::uint8_t reg : {std::uint8_t{0x5A}, std::uint8_t{0x5B}}) {
    board->OutByte(0x295, reg);
    EXPECT_EQ(board->InByte(0x296), 0xFF) << std::hex << int{reg};
  }
}

TEST(FanRestoreList, TheInProcessAndDirectLinesHaveNoSwitch) {
  for (const testing::Line line : {testing::Line::kDriver, testing::Line::kDirect}) {
    testing::SimulatedChannel channel(sim::MakeReferenceBoard("QRS"), line);
    NoSettings settings;
    IT8712FIo monitor(settings);
    ASSERT_TRUE(monitor.Detect());
    // Fan control is on before arming, so the refusals below cannot come from fans that were never
    // taken over.
    monitor.EnableFanControl();
    EXPECT_FALSE(monitor.ArmFanRestore());
    EXPECT_FALSE(monitor.DisarmFanRestore());
  }
}

}  // namespace
}  // namespace corvane
