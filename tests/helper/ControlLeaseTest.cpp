// One controller at a time: the first client that writes a fan, GPIO,
// throttling or clock register holds the control lease; the others may read
// but not steer; when the lease ends the board goes back to how the helper
// found it when the lease was granted.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "helper/BoardPorts.h"
#include "helper/ClientSession.h"
#include "hw/channel/Clock.h"
#include "hw/channel/PortBatch.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

using driver::RestoreWrite;
using driver::restore::kIndexedWrite;
using driver::restore::kPortWrite;

// The QRS board: an ITE monitor at 0x295/0x296, the ICH5 SMBus host at 0x500,
// ICH5 GPIO at 0x480 (0x48E, 0x4B8) and APM throttling commands on 0xB2.
class ControlLeaseTest : public ::testing::Test {
 protected:
  explicit ControlLeaseTest(const char* model = "QRS") : board_(sim::MakeReferenceBoard(model)) {}
  void SetUp() override { SetCurrentClock(&clock_); }
  void TearDown() override { SetCurrentClock(nullptr); }

  static bool WriteIndexed(ClientSession& client, std::uint32_t reg, std::uint32_t value,
                           std::uint32_t index = 0x295, std::uint32_t data = 0x296) {
    std::vector<std::uint8_t> b(driver::indexed::kLength);
    driver::Put32(b, driver::indexed::kIndexPort, index);
    driver::Put32(b, driver::indexed::kDataPort, data);
    driver::Put32(b, driver::indexed::kRegister, reg);
    driver::Put32(b, driver::indexed::kWriteValue, value);
    return client.Serve(driver::kWriteIndexed, b);
  }
  static std::optional<std::uint32_t> ReadIndexed(ClientSession& client, std::uint32_t reg) {
    std::vector<std::uint8_t> b(driver::indexed::kLength);
    driver::Put32(b, driver::indexed::kIndexPort, 0x295);
    driver::Put32(b, driver::indexed::kDataPort, 0x296);
    driver::Put32(b, driver::indexed::kRegister, reg);
    if (!client.Serve(driver::kReadIndexed, b)) return std::nullopt;
    return driver::Get32(b, driver::indexed::kReadValue);
  }
  static bool WritePort(ClientSession& client, std::uint32_t port, std::uint32_t value) {
    std::vector<std::uint8_t> b(driver::port::kLength);
    driver::Put32(b, driver::port::kAddress, port);
    driver::Put32(b, driver::port::kWriteValue, value);
    return client.Serve(driver::kWritePort, b);
  }
  static bool Register(ClientSession& client, const std::vector<RestoreWrite>& writes) {
    std::vector<std::uint8_t> buffer = driver::EncodeRestoreWrites(writes);
    return client.Serve(driver::kSetRestoreWrites, buffer);
  }
  static bool SendBatch(ClientSession& client, const std::vector<BatchStep>& steps) {
    std::vector<std::uint8_t> b = EncodePortBatch(steps);
    return client.Serve(driver::kPortBatch, b);
  }
  // Who holds the lease as the lease request answers it: 1 this client, 2 another.
  static std::uint32_t KeepLease(ClientSession& client) {
    std::vector<std::uint8_t> b(driver::lease::kLength);
    return client.Serve(driver::kKeepControlLease, b) ? driver::Get32(b, driver::lease::kHolder) : 0;
  }
  std::vector<std::uint8_t> FanRegisters() {
    std::vector<std::uint8_t> values;
    for (std::uint8_t reg = 0x13; reg <= 0x17; ++reg) {
      board_->OutByte(0x295, reg);
      values.push_back(board_->InByte(0x296));
    }
    return values;
  }
  void AdvanceMs(std::int64_t ms) { clock_.Advance(std::chrono::milliseconds(ms)); }

  VirtualClock clock_{VirtualClock::Mode::kManual};
  std::unique_ptr<sim::Board> board_;
  BoardAccess access_ = AccessForBoard(SurveyBoard(*board_), *board_);
  std::vector<std::string> log_;
  RequestServer requests_{*board_, access_.allowed, [this](const std::string& line) { log_.push_back(line); },
                          access_.controlled};
  ClientSession first_{requests_};
  ClientSession second_{requests_};
};

// What the QRS board's firmware left in the ITE fan registers 0x13 to 0x17.
const std::vector<std::uint8_t> kFirmwareFans = {0x73, 0x80, 0x81, 0x80, 0x7F};

TEST_F(ControlLeaseTest, OnlyTheFirstClientSteersTheOthersStillRead) {
  ASSERT_EQ(FanRegisters(), kFirmwareFans);
  ASSERT_TRUE(WriteIndexed(first_, 0x15, 0x10));
  EXPECT_EQ(KeepLease(first_), 1u);
  EXPECT_EQ(KeepLease(second_), 2u);
  const std::uint32_t config = ReadIndexed(second_, 0x00).value_or(0);

  struct Case {
    const char* what;
    bool steers;
    std::function<bool(ClientSession&)> send;
  };
  const std::vector<Case> cases = {
      {"a fan PWM register", true, [](ClientSession& c) { return WriteIndexed(c, 0x15, 0x7F); }},
      {"the fan main control", true, [](ClientSession& c) { return WriteIndexed(c, 0x13, 0x00); }},
      {"the monitor's data port by itself", true, [](ClientSession& c) { return WritePort(c, 0x296, 0x7F); }},
      {"a GPIO port", true, [](ClientSession& c) { return WritePort(c, 0x4B8, 0x00); }},
      {"a throttling command", true, [](ClientSession& c) { return WritePort(c, 0xB2, 0x89); }},
      {"a GPIO port as an index port", true, [](ClientSession& c) { return WriteIndexed(c, 0x00, 0x00, 0x4B8, 0x296); }},
      {"a restore list with a fan register", true,
       [](ClientSession& c) { return Register(c, {{kIndexedWrite, 0x295, 0x296, 0x15, 0x00}}); }},
      {"an SMBus write transaction started", true,
       [](ClientSession& c) { return WritePort(c, 0x504, 0xD2) && WritePort(c, 0x502, 0x48); }},
      {"a GPIO write inside a batch of port accesses", true,
       [](ClientSession& c) { return SendBatch(c, {{driver::batch::kRead, 0x4B8}, {driver::batch::kWrite, 0x4B8, 0x00}}); }},
      {"a batch that only reads", false, [](ClientSession& c) { return SendBatch(c, {{driver::batch::kRead, 0x4B8}}); }},
      {"an SMBus read transaction started", false,
       [](ClientSession& c) { return WritePort(c, 0x504, 0x99) && WritePort(c, 0x502, 0x48); }},
      {"a monitor register that is no fan's (configuration)", false,
       [config](ClientSession& c) { return WriteIndexed(c, 0x00, config); }},
      {"a restore list of the SMBus host only", false,
       [](ClientSession& c) { return Register(c, {{kPortWrite, 0x500, 0, 0, 0xFF}}); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.send(second_), !c.steers) << c.what;
  EXPECT_EQ(ReadIndexed(second_, 0x15), 0x10u) << "reads stay open";
  EXPECT_EQ(FanRegisters(), (std::vector<std::uint8_t>{0x73, 0x80, 0x10, 0x80, 0x7F}));
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                          [](const std::string& line) { return line.find("another client controls") != std::string::npos; }),
            1)
      << "a refusal is logged once per client";
}

TEST_F(ControlLeaseTest, TheBoardGoesBackAsTheHelperFoundItWhenTheHolderLeaves) {
  const std::uint8_t gpio = board_->InByte(0x4B8);
  ASSERT_TRUE(WriteIndexed(first_, 0x13, 0x77));
  ASSERT_TRUE(WriteIndexed(first_, 0x15, 0x10));
  ASSERT_TRUE(WritePort(first_, 0x4B8, gpio ^ 0x01));
  // The first client registered writes of its own: the helper's note wins.
  ASSERT_TRUE(Register(first_, {{kIndexedWrite, 0x295, 0x296, 0x15, 0x05}}));
  first_.Close();
  EXPECT_EQ(FanRegisters(), kFirmwareFans);
  EXPECT_EQ(board_->InByte(0x4B8), gpio);
  // Free again: the second client may steer now.
  EXPECT_TRUE(WriteIndexed(second_, 0x15, 0x20));
  EXPECT_EQ(KeepLease(second_), 1u);
}

TEST_F(ControlLeaseTest, AHolderSilentForTenSecondsLosesTheLease) {
  ASSERT_TRUE(WriteIndexed(first_, 0x15, 0x10));
  ASSERT_TRUE(Register(first_, {{kIndexedWrite, 0x295, 0x296, 0x15, 0x05}}));
  AdvanceMs(9'000);
  EXPECT_EQ(KeepLease(first_), 1u);  // the keep-alive
  AdvanceMs(9'999);
  EXPECT_FALSE(WriteIndexed(second_, 0x15, 0x20));
  AdvanceMs(1);
  requests_.EndSilentLease();
  EXPECT_EQ(FanRegisters(), kFirmwareFans);
  ASSERT_TRUE(WriteIndexed(second_, 0x15, 0x20));
  // The first client's own list, registered while it held the lease, is not
  // done over the second client's fans when its connection ends later.
  first_.Close();
  EXPECT_EQ(FanRegisters(), (std::vector<std::uint8_t>{0x73, 0x80, 0x20, 0x80, 0x7F}));
  EXPECT_EQ(KeepLease(first_), 2u);
}

TEST_F(ControlLeaseTest, WithoutAClientNoLeaseApplies) {
  ASSERT_TRUE(WriteIndexed(first_, 0x15, 0x10));
  std::vector<std::uint8_t> b(driver::indexed::kLength);
  driver::Put32(b, driver::indexed::kIndexPort, 0x295);
  driver::Put32(b, driver::indexed::kDataPort, 0x296);
  driver::Put32(b, driver::indexed::kRegister, 0x15);
  driver::Put32(b, driver::indexed::kWriteValue, 0x33);
  EXPECT_TRUE(requests_.Serve(driver::kWriteIndexed, b));  // the program's own in-process server
  RequestServer noLease(*board_, access_.allowed, {});
  ClientSession client(noLease);
  std::vector<std::uint8_t> lease(driver::lease::kLength);
  EXPECT_FALSE(client.Serve(driver::kKeepControlLease, lease));
}

class WinbondLeaseTest : public ControlLeaseTest {
 protected:
  WinbondLeaseTest() : ControlLeaseTest("PLK") {}
  std::uint8_t Read(std::uint8_t reg) {
    board_->OutByte(0x295, reg);
    return board_->InByte(0x296);
  }
};

// The Winbond duty registers 0x5A/0x5B are in bank 0: the helper notes and
// writes them there, and leaves the bank select as it found it.
TEST_F(WinbondLeaseTest, TheDutiesAreNotedInBankZeroAndTheBankIsLeftAsFound) {
  ASSERT_TRUE(WriteIndexed(first_, 0x4E, 0x00));
  const std::uint8_t duty1 = Read(0x5A), duty2 = Read(0x5B);
  ASSERT_TRUE(WriteIndexed(first_, 0x4E, 0x01));
  ASSERT_EQ(KeepLease(first_), 1u);  // granted with bank 1 selected
  EXPECT_EQ(Read(0x4E) & 0x07, 1) << "the note leaves the bank selected";
  ASSERT_TRUE(WriteIndexed(first_, 0x4E, 0x00));
  ASSERT_TRUE(WriteIndexed(first_, 0x5A, 0x20));
  ASSERT_TRUE(WriteIndexed(first_, 0x5B, 0x30));
  EXPECT_FALSE(WriteIndexed(second_, 0x5A, 0x40));
  EXPECT_TRUE(WriteIndexed(second_, 0x4E, 0x05)) << "a bank select alone steers nothing";
  first_.Close();
  EXPECT_EQ(Read(0x4E) & 0x07, 1) << "back to the bank selected when the note was taken";
  ASSERT_TRUE(WriteIndexed(second_, 0x4E, 0x00));
  EXPECT_EQ(Read(0x5A), duty1);
  EXPECT_EQ(Read(0x5B), duty2);
}

}  // namespace
}  // namespace corvane
