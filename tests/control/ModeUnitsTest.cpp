// The operating modes and the deadline protection as engine units, without a
// window: a recording window, settings held in memory and recording stand-ins
// for the clock generator, throttling and overvoltage chips.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Alerts.h"
#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/CpuClockMeter.h"
#include "engine/EngineThreads.h"
#include "engine/HandOff.h"
#include "engine/HwMonitorThread.h"
#include "engine/ModeControl.h"
#include "engine/ModeSteps.h"
#include "engine/Protection.h"
#include "hw/channel/Clock.h"
#include "tests/support/FakeEngineHost.h"
#include "tests/window/FakeDevices.h"

namespace corvane {
namespace {

using Log = std::vector<std::string>;

class MemoryStore final : public BoardStore {
 public:
  int ReadBoardInt(std::string_view key, int defaultValue) const override {
    const auto it = values.find(std::string(key));
    return it == values.end() ? defaultValue : std::stoi(it->second);
  }
  std::string ReadBoardString(std::string_view key) const override {
    const auto it = values.find(std::string(key));
    return it == values.end() ? std::string() : it->second;
  }
  void WriteBoardString(std::string_view key, const std::string& value) override {
    values[std::string(key)] = value;
  }
  std::map<std::string, std::string> values;
};

// Notes what the window is asked to show, in the device log's order.
class RecordingWindow final : public EngineWindow {
 public:
  explicit RecordingWindow(testing::DeviceLog& log) : log_(log) {}
  bool Exiting() const override { return false; }
  bool ShowWaitCursor() override { return false; }
  void RestoreCursor() override {}
  void ShowAppliedMode(int button) override { log_.Note("window mode " + std::to_string(button)); }
  void ShowUsageBar(bool shown) override {
    log_.Note(shown ? "window usage shown" : "window usage hidden");
    if (duringMode) duringMode();
  }
  void SetAutoModeBox(bool checked) override { log_.Note(checked ? "window auto on" : "window auto off"); }
  void RefreshFanSliders() override {}
  void ShowOvervoltage(const char* text) override { log_.Note(std::string("window overvoltage ") + text); }
  void SetFanSliderMinimum(Fan, int) override {}
  void SetFanSlidersFull() override { log_.Note("window fans full"); }
  void ShowTooHighCpuTemp() override { log_.Note("window warning"); }

  std::function<void()> duringMode;  // runs in the middle of a mode's application

 private:
  testing::DeviceLog& log_;
};

class RecordingAlerts final : public AlertSink {
 public:
  void Raise(AlertKind kind, const std::string&) override { raised.push_back(kind); }
  std::vector<AlertKind> raised;
};

// A 2.8 GHz processor's time-stamp counter on the test's virtual clock.
class Counter2800 final : public TimeStampCounter {
 public:
  std::uint64_t Read() override { return static_cast<std::uint64_t>(CurrentClock().Now().count()) * 28 / 10; }
};

class ModeUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    HandOff::SetUiThread();
    SetCurrentClock(&clock_);
    devices_.ClockGen = std::make_unique<testing::FakeClockGen>(log_, 133.3);
    devices_.CpuThrottle = std::make_unique<testing::FakeThrottle>(log_);
    devices_.GpioVolt = std::make_unique<testing::FakeGpioVolt>(log_);
  }
  void TearDown() override { SetCurrentClock(nullptr); }

  VirtualClock clock_;
  testing::DeviceLog log_;
  MemoryStore store_;
  RecordingWindow window_{log_};
  Counter2800 counter_;
  CpuClockMeter meter_{counter_};
  BoardDevices devices_;
  BoardChannels channels_;
  EngineState state_;
  EngineThreads threads_;
  ModeSteps steps_{devices_, state_, store_, window_, meter_};
  ModeControl modes_{steps_, devices_, channels_, state_, threads_, store_, window_};
  RecordingAlerts alerts_;
  Protection protection_{steps_, store_, window_, alerts_};
};

// Normal on a 133 MHz bus with a Vcore range: the step follows the measured
// 2800 MHz, the bus class key is 133, and "Default" remembers the mode.
TEST_F(ModeUnits, NormalRunsWithoutAWindowObject) {
  store_.values = {{"Nor_StandardTemp", "47"},
                   {"Nor_CPUThrottlingPercent", "75"},
                   {"Nor_GPIOVcoreRange", "1,2000,2,3000,3"},
                   {"Nor_OverCPUClk133", "140"}};
  state_.ModeCode = 1;
  modes_.ApplyNormal();
  EXPECT_EQ(log_.Take(), (Log{"window mode 0", "window usage hidden", "throttle 75", "vcore 2", "fsb 140",
                              "restore vdimm", "window overvoltage No"}));
  EXPECT_EQ(state_.ModeCode, 0);
  EXPECT_EQ(state_.StandardTemp, 47.0);
  EXPECT_EQ(steps_.OverclockFsbText(), "140");
  EXPECT_EQ(store_.values["Default"], "1");
}

// The deadline protection after an overclocked mode: nominal bus, both
// voltages back, Quiet's throttling, then the warning.
TEST_F(ModeUnits, DeadlineProtectionRestoresTheBoardThenWarns) {
  store_.values = {{"Nor_OverCPUClk133", "150"}, {"Qui_CPUThrottlingPercent", "50"}};
  modes_.ApplyNormal();
  log_.Take();
  protection_.EnterDeadlineProtection();
  EXPECT_EQ(log_.Take(), (Log{"fsb 133.3", "restore vcore", "restore vdimm", "window overvoltage No",
                              "throttle 50", "window warning"}));
  EXPECT_EQ(steps_.OverclockFsbText(), "133.3");
  protection_.ShowFansFull();
  EXPECT_EQ(log_.Take(), (Log{"window fans full"}));
  protection_.Ended();
  EXPECT_EQ(alerts_.raised, (std::vector<AlertKind>{AlertKind::kDeadline, AlertKind::kFansFull,
                                                    AlertKind::kProtectionEnded}));
}

// The deadline protection takes the processor only to a lower clock: a bus a
// mode set below the nominal one stays, and it throttles no less than a mode
// already does. A bus read that fails (below 60 MHz) counts as above nominal.
TEST_F(ModeUnits, DeadlineProtectionNeverRaisesTheClock) {
  struct Case {
    double busMhz;          // the PLL's bus when the protection enters
    double throttlePercent;  // the throttling a mode left
    const char* quiet;       // Qui_CPUThrottlingPercent
    Log expected;
  };
  const Case cases[] = {
      {150.0, 100.0, "50", {"fsb 133.3", "throttle 50"}},
      {134.0, 100.0, "", {}},         // within a PLL step of nominal; empty: throttling stays
      {125.0, 100.0, "87.5", {"throttle 87.5"}},
      {133.3, 75.0, "87.5", {}},      // a mode throttles harder already
      {133.3, 75.0, "62.5", {"throttle 62.5"}},
      {133.3, 75.0, "x", {}},
      {0.0, 100.0, "100", {"fsb 133.3"}},
  };
  for (const Case& c : cases) {
    devices_.ClockGen->SetFsbMhz(c.busMhz);
    devices_.CpuThrottle->SetThrottlePercent(c.throttlePercent);
    store_.values = {{"Qui_CPUThrottlingPercent", c.quiet}};
    steps_.ReadNominalFsb();
    log_.Take();
    protection_.EnterDeadlineProtection();
    Log expected = c.expected;
    const auto fsbDone = std::find_if(expected.begin(), expected.end(),
                                      [](const std::string& entry) { return entry.rfind("fsb", 0) != 0; });
    expected.insert(fsbDone, {"restore vcore", "restore vdimm", "window overvoltage No"});
    expected.push_back("window warning");
    EXPECT_EQ(log_.Take(), expected) << c.busMhz << " MHz, " << c.throttlePercent << " %, '" << c.quiet << "'";
  }
}

// The control thread's cycle runs beside a mode the user applies: when its
// full-fan protection enters halfway through, the mode's duties overwrite the
// full ones, so the mode must leave the protection clear for the next cycle to
// enter it again, whichever mode it is.
TEST_F(ModeUnits, AProtectionEnteredDuringAModeIsEnteredAgain) {
  testing::FakeEngineHost host;
  threads_.AutoFanThread = std::make_unique<AutoThread2>(host, nullptr);
  window_.duringMode = [this] {
    threads_.AutoFanThread->FansFullActive = true;
    threads_.AutoFanThread->DeadlineActive = true;
  };
  for (const int button : {0, 1, 2}) {
    if (button == 0) modes_.ApplyNormal();
    if (button == 1) modes_.ApplyQuiet();
    if (button == 2) modes_.ApplyFuzzy();
    EXPECT_FALSE(threads_.AutoFanThread->FansFullActive) << button;
    EXPECT_FALSE(threads_.AutoFanThread->DeadlineActive) << button;
  }
  threads_.AutoFanThread.reset();
}

}  // namespace
}  // namespace corvane
