// What the fan outputs were last seen holding, through the board-channel
// operations on a scripted monitor: writes and read-backs, failures, and a read
// that overlaps a write.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engine/FanChannels.h"
#include "hw/monitor/IndexedHwMonitorIo.h"
#include "tests/support/NoSettings.h"

namespace corvane {
namespace {

// Three outputs whose duties the test holds; a write or read of one fails
// when the test says so, and a read may run a step in the middle.
class ScriptedMonitor final : public IndexedHwMonitorIo {
 public:
  ScriptedMonitor() : IndexedHwMonitorIo(testing::NoSettings{}) {}
  int duty[4] = {0, 10, 20, 30};
  bool fails = false;
  mutable std::function<void()> duringRead;

  bool Detect() override { return true; }
  bool ReadVcore(double&) override { return false; }
  bool ReadVin1(double&) override { return false; }
  bool ReadVin2(double&) override { return false; }
  bool ReadPlus5V(double&) override { return false; }
  bool ReadPlus12V(double&) override { return false; }
  bool ReadMinus12V(double&) override { return false; }
  bool ReadMinus5V(double&) override { return false; }
  bool ReadVbat(double&) override { return false; }
  bool ReadStandby5V(double&) override { return false; }
  void EnableFanControl() override {}
  void RestoreFanControl() override {}
  bool ReadTemperature(int, double&) const override { return false; }
  bool ReadFanRpm(int, int&) const override { return false; }
  bool GetFanDuty(int channel, int& d) const override {
    d = duty[channel];
    if (duringRead) std::exchange(duringRead, nullptr)();
    return !fails;
  }
  bool SetFanDuty(int channel, int d) override {
    if (fails) return false;
    duty[channel] = d;
    return true;
  }
};

TEST(FanDutyLedger, KnowsWhatWasWrittenOrReadBackAndNothingAfterAFailure) {
  ScriptedMonitor monitor;
  FanDutyLedger ledger;
  EXPECT_FALSE(ledger.Holds(1, 0)) << "nothing seen yet";
  WriteFanDuty(&monitor, 1, 64, &ledger);
  EXPECT_TRUE(ledger.Holds(1, 64));
  EXPECT_FALSE(ledger.Holds(1, 63));
  EXPECT_FALSE(ledger.Holds(2, 64)) << "outputs are kept apart";
  monitor.duty[1] = 90;  // changed behind the program's back: the read-back tells
  EXPECT_EQ(ReadFanDuty(&monitor, 1, -1, &ledger), 90);
  EXPECT_TRUE(ledger.Holds(1, 90));
  EXPECT_FALSE(ledger.Holds(1, 64));
  monitor.fails = true;  // a read that fails (the chip's own control) still gives its value
  EXPECT_EQ(ReadFanDuty(&monitor, 1, -1, &ledger), 90);
  EXPECT_FALSE(ledger.Holds(1, 90));
  monitor.fails = false;
  WriteFanDuty(&monitor, 2, 5, &ledger);
  monitor.fails = true;
  WriteFanDuty(&monitor, 2, 6, &ledger);
  EXPECT_FALSE(ledger.Holds(2, 5));
  EXPECT_FALSE(ledger.Holds(2, 6));
  // No such output: never known.
  WriteFanDuty(&monitor, 0, 7, &ledger);
  EXPECT_FALSE(ledger.Holds(0, 7));
  // A copy speaks of another owner's registers.
  monitor.fails = false;
  WriteFanDuty(&monitor, 3, 40, &ledger);
  const FanDutyLedger copy = ledger;
  EXPECT_FALSE(copy.Holds(3, 40));
}

// The sampling thread reads the old duty while the control writes a new one:
// the read, begun before the write, must not put the old duty back on record.
TEST(FanDutyLedger, AReadOverlappingAWriteLeavesTheWrittenDuty) {
  ScriptedMonitor monitor;
  FanDutyLedger ledger;
  WriteFanDuty(&monitor, 1, 10, &ledger);
  monitor.duringRead = [&] { WriteFanDuty(&monitor, 1, 50, &ledger); };
  EXPECT_EQ(ReadFanDuty(&monitor, 1, -1, &ledger), 10);
  EXPECT_TRUE(ledger.Holds(1, 50));
  EXPECT_FALSE(ledger.Holds(1, 10));
}

}  // namespace
}  // namespace corvane
