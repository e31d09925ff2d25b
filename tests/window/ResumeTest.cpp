// Back from suspend: logind's stand-in on a bus of the test's own says the
// machine woke, after the simulated board's firmware reset its monitor; the
// program takes the fans back into the mode they were in.

#include <QDBusConnection>
#include <QDBusMessage>

#include <array>

#include "desktop/SleepWatcher.h"
#include "hw/channel/IOInterface.h"
#include "sim/Board.h"
#include "tests/window/BusWindowFixture.h"
#include "ui/MainWindowForm.h"

namespace corvane::testing {
namespace {

constexpr int kBusWaitMs = 5000;

// IT8712F fan registers 0x13 (fan main control) to 0x16 (PWM 2), read as the
// program reads them.
using FanRegisters = std::array<std::uint32_t, 4>;
FanRegisters ReadFanRegisters() {
  ISAIo monitor;
  monitor.IndexPort = 0x295;
  monitor.DataPort = 0x296;
  FanRegisters values{};
  for (std::uint32_t i = 0; i < values.size(); ++i) monitor.ReadIndexedRegister(0x13 + i, values[i]);
  return values;
}

class ResumeTest : public BusWindowFixture {
 protected:
  void PrepareForSleep(QDBusConnection& logind, bool start) {
    QDBusMessage signal =
        QDBusMessage::createSignal(SleepWatcher::kPath, SleepWatcher::kInterface, SleepWatcher::kSignal);
    signal << start;
    ASSERT_TRUE(logind.send(signal));
  }
};

TEST_F(ResumeTest, ResumeTakesTheFansBackIntoTheMode) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  QDBusConnection logind = bus_->Connect(QStringLiteral("logind"));
  ASSERT_TRUE(logind.registerService(SleepWatcher::kService));
  ASSERT_TRUE(form.WatchSleep(bus_->Connect(QStringLiteral("program"))));
  // As at start, without the worker threads: nothing but the mode writes a duty.
  form.Devices().HwMonitor->EnableFanControl();
  WriteIniString("QRS", "Qui_CpuFanctrlValue", "60");
  WriteIniString("QRS", "Qui_SysFanctrlValue", "70");
  form.ToolButton2Click();  // Quiet: fixed duties
  // PWM mode and tachometers on, the board's DutyCycle 240 as the output
  // control, software duties (the sliders' percent round trip may have taken
  // one off each).
  const FanRegisters quiet = ReadFanRegisters();
  EXPECT_EQ(quiet[0], 0x73u);
  EXPECT_EQ(quiet[1], 0xF0u);
  EXPECT_LT(quiet[2], 0x80u);

  // Suspended and woken: the firmware set the monitor up afresh, both outputs
  // on the chip's own temperature curve.
  PrepareForSleep(logind, true);
  form.SimulatedBoard()->ResetDevices();
  EXPECT_EQ(ReadFanRegisters(), (FanRegisters{0x73, 0x80, 0x81, 0x80}));
  PrepareForSleep(logind, false);

  // Fan control and Quiet's duties again, as pressing its button gives them.
  QTRY_COMPARE_WITH_TIMEOUT(ReadFanRegisters(), (FanRegisters{0x73, 0xF0, 60, 70}), kBusWaitMs);
  EXPECT_EQ(form.State().ModeCode, 1);
  EXPECT_EQ(form.Form().AppliedModeShown(), 1);
}

// Going to sleep changes nothing; an unreachable bus is refused.
TEST_F(ResumeTest, OnlyWakingActs) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  EXPECT_FALSE(form.WatchSleep(QDBusConnection(QStringLiteral("not connected"))));
  QDBusConnection logind = bus_->Connect(QStringLiteral("logind"));
  ASSERT_TRUE(logind.registerService(SleepWatcher::kService));
  SleepWatcher watcher;
  int woke = 0;
  QObject::connect(&watcher, &SleepWatcher::resumed, [&] { ++woke; });
  ASSERT_TRUE(watcher.Watch(bus_->Connect(QStringLiteral("watcher"))));
  PrepareForSleep(logind, true);
  PrepareForSleep(logind, false);
  QTRY_COMPARE_WITH_TIMEOUT(woke, 1, kBusWaitMs);
}

}  // namespace
}  // namespace corvane::testing
