// The operating modes and the deadline protection as engine units, without a
// window: a recording window, settings held in memory and recording stand-ins
// for the clock generator, throttling and overvoltage chips.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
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
    auto clockGen = std::make_unique<testing::FakeClockGen>(log_, 133.3);
    clockGen_ = clockGen.get();
    devices_.ClockGen = std::move(clockGen);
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
  testing::FakeClockGen* clockGen_ = nullptr;  // in devices_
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
    clockGen_->SetBusReading(c.busMhz);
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

// Before any mode has run the nominal FSB is not known: the protection reads it
// first, and leaves the bus alone when that read fails too.
TEST_F(ModeUnits, DeadlineProtectionReadsAnUnknownNominalFsbFirst) {
  struct Case {
    double reported;  // what the clock generator gives as its nominal FSB (0: a failed read)
    double busMhz;    // the PLL's bus when the protection enters (0: a failed read)
    Log fsb;
    const char* text;
  };
  const Case cases[] = {
      {200.0, 220.0, {"fsb 200"}, "200"},
      {200.0, 200.0, {}, ""},
      {0.0, 220.0, {}, ""},
      {0.0, 0.0, {}, ""},
  };
  for (const Case& c : cases) {
    clockGen_ = new testing::FakeClockGen(log_, c.reported);
    devices_.ClockGen.reset(clockGen_);
    clockGen_->SetBusReading(c.busMhz);
    ModeSteps steps{devices_, state_, store_, window_, meter_};
    Protection protection{steps, store_, window_, alerts_};
    log_.Take();
    protection.EnterDeadlineProtection();
    Log expected = c.fsb;
    expected.insert(expected.end(), {"restore vcore", "restore vdimm", "window overvoltage No", "window warning"});
    EXPECT_EQ(log_.Take(), expected) << c.reported << " " << c.busMhz;
    EXPECT_EQ(steps.NominalFsb(), c.reported);
    EXPECT_EQ(steps.OverclockFsbText(), c.text);
  }
}

// A bus the clock generator refuses (as the CY28405 refuses 97 MHz) leaves the
// FSB text alone: the window marks no underclock the board does not run.
TEST_F(ModeUnits, FsbTextOnlyForABusTheChipWasSetTo) {
  clockGen_->lowestMhz = 100.0;
  store_.values = {{"Qui_OverCPUClk133", "140"}};
  modes_.ApplyQuiet();
  EXPECT_EQ(steps_.OverclockFsbText(), "140");
  store_.values = {{"Qui_OverCPUClk133", "97"}};
  modes_.ApplyQuiet();
  EXPECT_EQ(steps_.OverclockFsbText(), "140");
  EXPECT_DOUBLE_EQ(clockGen_->GetFsbMhz(), 140.0);
}

// A step the hardware does not have is no step: the voltage is restored, never
// raised to the highest step, whether fixed or chosen by a range.
TEST_F(ModeUnits, VoltageStepsOutsideZeroToThreeRestore) {
  auto voltages = [](const Log& log) {
    Log picked;
    for (const std::string& entry : log)
      if (entry.find("vcore") != std::string::npos || entry.find("vdimm") != std::string::npos) picked.push_back(entry);
    return picked;
  };
  store_.values = {{"Nor_GPIOVcore", "7"}, {"Nor_GPIOVdimm", "4"}};
  modes_.ApplyNormal();
  EXPECT_EQ(voltages(log_.Take()), (Log{"restore vcore", "restore vdimm"}));
  store_.values = {{"Fuz_LoGPIOVcoreRange", "1,2000,7,3000,3"}, {"Fuz_LoGPIOVdimm", "2"}};  // 2800 MHz: step 7
  modes_.ApplyFuzzy();
  EXPECT_EQ(voltages(log_.Take()), (Log{"restore vcore", "vdimm 2"}));
}

// While the deadline protection is on, the Fuzzy level switching changes the
// set point and nothing that heats the processor: no FSB, no voltage step, no
// lighter throttling. Harder throttling is still taken.
TEST_F(ModeUnits, FuzzyLevelSwitchDuringTheDeadlineProtectionRaisesNothing) {
  testing::FakeEngineHost host;
  threads_.AutoFanThread = std::make_unique<AutoThread2>(host, nullptr);
  store_.values = {{"Fuz_HiOverclockCPUClk133", "150"}, {"Fuz_HiGPIOVcore", "2"},
                   {"Fuz_HiGPIOVdimm", "1"},            {"Fuz_HiStandardTemp", "55"},
                   {"Fuz_LoCPUThrottlingPercent", "75"}, {"Qui_CPUThrottlingPercent", "50"}};
  modes_.ApplyFuzzy();
  threads_.AutoFanThread->DeadlineActive = true;
  protection_.EnterDeadlineProtection();
  log_.Take();
  modes_.ApplyFuzzyLevel(true);  // the high level's throttling is empty: it would lift it
  EXPECT_EQ(log_.Take(), Log{});
  EXPECT_EQ(state_.ModeCode, 4);
  EXPECT_EQ(state_.StandardTemp, 55.0);
  store_.values["Fuz_LoCPUThrottlingPercent"] = "25";
  modes_.ApplyFuzzyLevel(false);
  EXPECT_EQ(log_.Take(), Log{"throttle 25"});
  EXPECT_EQ(state_.ModeCode, 3);
  EXPECT_TRUE(threads_.AutoFanThread->DeadlineActive);
  threads_.AutoFanThread.reset();
}

// The control thread may enter the deadline protection while the sampling
// thread switches the level: the level's FSB may then land after the
// protection's, so the protection is left clear to enter again.
TEST_F(ModeUnits, DeadlineEnteredDuringALevelSwitchEntersAgain) {
  testing::FakeEngineHost host;
  threads_.AutoFanThread = std::make_unique<AutoThread2>(host, nullptr);
  store_.values = {{"Fuz_HiOverclockCPUClk133", "150"}};
  modes_.ApplyFuzzy();
  log_.watcher = [this](const std::string& entry) {
    if (entry == "fsb 150") threads_.AutoFanThread->DeadlineActive = true;
  };
  modes_.ApplyFuzzyLevel(true);
  EXPECT_FALSE(threads_.AutoFanThread->DeadlineActive);
  log_.watcher = nullptr;
  threads_.AutoFanThread.reset();
}

// Normal pressed on the user-interface thread while the control thread, at
// 75 °C, enters the deadline protection on its own thread: the protection has
// done its device steps and waits to update the window while the mode raises
// the FSB and the voltages. The mode ends the protection, and the next control
// cycle enters it again, so the board is back at its nominal FSB and voltages
// within two cycles.
TEST_F(ModeUnits, AModePressedWhileTheControlThreadEntersTheProtection) {
  class HotBoard final : public testing::FakeEngineHost {
   public:
    explicit HotBoard(Protection& protection) : protection_(protection) {
      temperature = [](int) { return 75.0; };
    }
    void EnterDeadlineProtection() override { protection_.EnterDeadlineProtection(); }

   private:
    Protection& protection_;
  };
  HotBoard host(protection_);
  threads_.AutoFanThread = std::make_unique<AutoThread2>(host, nullptr);
  AutoThread2& control = *threads_.AutoFanThread;
  store_.values = {{"Nor_OverCPUClk133", "150"}, {"Nor_GPIOVcore", "2"}, {"Nor_GPIOVdimm", "1"},
                   {"Qui_CPUThrottlingPercent", "50"}};

  // One control cycle on a thread of its own; this thread serves its hand-offs.
  auto controlCycle = [&control] {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      control.Cycle();
      done = true;
      HandOff::Notify();
    });
    HandOff::ServeUntil([&] { return done.load(); });
    thread.join();
  };

  const std::thread::id uiThread = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool protectionWaits = false;
  log_.watcher = [&](const std::string& entry) {
    if (entry != "restore vdimm" || std::this_thread::get_id() == uiThread) return;
    std::lock_guard lock(mutex);
    protectionWaits = true;
    changed.notify_all();
  };
  std::atomic<bool> cycleDone{false};
  std::thread first;
  window_.duringMode = [&] {
    first = std::thread([&] {
      control.Cycle();
      cycleDone = true;
      HandOff::Notify();
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return protectionWaits; });
  };
  modes_.ApplyNormal();
  window_.duringMode = nullptr;
  HandOff::ServeUntil([&] { return cycleDone.load(); });
  first.join();
  EXPECT_DOUBLE_EQ(clockGen_->GetFsbMhz(), 150.0);  // the mode came last

  controlCycle();
  log_.watcher = nullptr;
  Log board;
  for (const std::string& entry : log_.Take())
    if (entry.rfind("window", 0) != 0) board.push_back(entry);
  const auto last = [&board](const std::string& device) {
    for (auto it = board.rbegin(); it != board.rend(); ++it)
      if (it->find(device) != std::string::npos) return *it;
    return std::string();
  };
  EXPECT_TRUE(control.DeadlineActive);
  EXPECT_EQ(last("fsb"), "fsb 133.3");
  EXPECT_EQ(last("vcore"), "restore vcore");
  EXPECT_EQ(last("vdimm"), "restore vdimm");
  EXPECT_EQ(last("throttle"), "throttle 50");
  EXPECT_EQ(steps_.OverclockFsbText(), "133.3");
  threads_.AutoFanThread.reset();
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
