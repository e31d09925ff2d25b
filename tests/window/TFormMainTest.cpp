// The main window object from construction to teardown on a simulated board.

#include <QSignalSpy>
#include <QTest>

#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/HwMonitorThread.h"
#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "hw/channel/IOInterface.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/ScopedEnv.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"
#include "ui/TrayIcon.h"

namespace corvane {
namespace {

using Fixture = testing::WindowFixture;

// Reads one register of the simulated monitor through its index and data ports, 0x295 and 0x296,
// so a test sees what the chip holds rather than what the form believes. A read that leaves the
// value untouched comes out as 0. Call it while a form is alive, because teardown closes the
// channel.
std::uint32_t MonitorRegister(std::uint32_t index) {
  ISAIo isa;
  isa.IndexPort = 0x295;
  isa.DataPort = 0x296;
  std::uint32_t value = 0;
  isa.ReadIndexedRegister(index, value);
  return value;
}

// Checks what construction alone leaves behind, as FormCreate is not called: the chips are probed
// and the three worker threads exist, with the sampling thread still suspended.
TEST_F(Fixture, QrsBoardIsIdentifiedProbedAndReadyPaused) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  EXPECT_TRUE(form.StartupError().empty());
  EXPECT_EQ(form.BiosIdString(), "QRS-2003 Corvane reference board");
  EXPECT_EQ(form.BoardModelCode(), "QRS");
  EXPECT_EQ(form.Form().PanelModel->text(), "QRS");
  ASSERT_NE(form.Devices().HwMonitor, nullptr);
  EXPECT_EQ(form.Devices().HwMonitor->ChipName, "IT8712F");
  EXPECT_NE(BusLock, nullptr);
  EXPECT_TRUE(form.FanControlEnabled());
  // These limits depend on fan control being on. With AppControlFan=0 the same fields stay 0 even
  // when the settings hold values for them.
  EXPECT_EQ(form.State().MaxCpuTemp, 65);
  EXPECT_EQ(form.State().MinScanCpuFanRpm, 2000);
  ASSERT_NE(form.Threads().MonitorThread, nullptr);
  ASSERT_NE(form.Threads().AutoFanThread, nullptr);
  ASSERT_NE(form.Threads().BalanceThread, nullptr);
  EXPECT_TRUE(form.Threads().MonitorThread->Suspended());
  EXPECT_EQ(form.Threads().MonitorThread->GetPriority(), WorkerThread::Priority::kHigher);
  EXPECT_EQ(form.Threads().AutoFanThread->GetPriority(), WorkerThread::Priority::kHigher);
  EXPECT_EQ(form.Threads().BalanceThread->GetPriority(), WorkerThread::Priority::kNormal);
  // The steps between duty points widen along the table. The four samples check that the step has
  // become 1, 3, 5 and 7 by points 0, 13, 23 and 37.
  EXPECT_EQ(form.FanTables().DutySteps()[0], 1);
  EXPECT_EQ(form.FanTables().DutySteps()[13], 3);
  EXPECT_EQ(form.FanTables().DutySteps()[23], 5);
  EXPECT_EQ(form.FanTables().DutySteps()[37], 7);
  // The board's clock generator shows the CPU clock panel; its ICH5 has the GPIO control.
  ASSERT_NE(form.Devices().ClockGen, nullptr);
  EXPECT_EQ(form.Devices().ClockGen->ChipName, "ICS950218");
  EXPECT_FALSE(form.Form().PanelCpuClk->isHidden());
  ASSERT_NE(form.Devices().GpioVolt, nullptr);
  EXPECT_FALSE(form.Form().PanelOvervoltage->isHidden());
}

// The missing chip shows as a null ClockGen, which code using it has to allow for; the panel is
// hidden rather than left with an empty reading.
TEST_F(Fixture, ABoardWithoutAClockGeneratorHidesTheCpuClockPanel) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("NFR");
  EXPECT_EQ(form.Devices().ClockGen, nullptr);
  EXPECT_TRUE(form.Form().PanelCpuClk->isHidden());
}

// With an identification of just two characters, the model code is the whole string. It matches no
// board with a known monitor, so HwMonitor stays null and the start still completes.
TEST_F(Fixture, ShortBiosIdentificationGivesAShortModelCode) {
  auto board = std::make_shared<sim::Board>("QR");
  board->SetBiosId("QR");
  TFormMain& form = StartBoard(board);
  EXPECT_EQ(form.BoardModelCode(), "QR");
  EXPECT_EQ(form.Devices().HwMonitor, nullptr);
}

// The settings hold non-zero limits (80, 9 and 3000) on purpose: finding 0 in the state proves
// that the keys were skipped, not that they were missing. Sampling does not depend on fan control,
// so its thread is still created.
TEST_F(Fixture, WithoutFanControlTheFanThreadsAndKeysAreLeftOut) {
  WriteSettings("[QRS]\nAppControlFan=0\nMaxCpuTemp=80\nMinCpuFanCtrl=9\nMinScanCpuFanRpm=3000\n");
  TFormMain& form = StartSimulated("QRS");
  EXPECT_FALSE(form.FanControlEnabled());
  EXPECT_EQ(form.Threads().AutoFanThread, nullptr);
  EXPECT_EQ(form.Threads().BalanceThread, nullptr);
  EXPECT_NE(form.Threads().MonitorThread, nullptr);
  EXPECT_EQ(form.State().MaxCpuTemp, 0);
  EXPECT_EQ(form.State().MinCpuFanCtrl, 0);
  EXPECT_EQ(form.State().MinScanCpuFanRpm, 0);
}

// Each case starts a form of its own on fresh settings. Text that is not wholly a number is
// refused rather than read in part: "1,5x" gives an offset of 0.0 and a startup error, not 1.
TEST_F(Fixture, TemperatureOffsets) {
  struct Case {
    const char* settings;
    double tempOffset;
    bool fails;
  };
  for (const Case& c : {Case{"", 0.0, false}, Case{"TempOffset=1.5\n", 1.5, false},
                        Case{"TempOffset=-2.25\n", -2.25, false}, Case{"TempOffset=1,5x\n", 0.0, true},
                        Case{"AMDK8TempOffset=abc\n", 0.0, true}}) {
    WriteSettings(std::string("[QRS]\n") + c.settings);
    TFormMain& form = StartSimulated("QRS");
    EXPECT_EQ(form.TempOffset(), c.tempOffset) << c.settings;
    EXPECT_EQ(!form.StartupError().empty(), c.fails) << c.settings;
    if (c.fails) {
      // The search text is also the tail of "AMDK8TempOffset", so one check covers an error about
      // either key.
      EXPECT_NE(form.StartupError().find("TempOffset"), std::string::npos);
      EXPECT_EQ(form.Threads().MonitorThread, nullptr);  // nothing runs after the error
    }
    // DriverHandle and BusLock are shared by the whole process and cleared by teardown, so one
    // form has to go before the next case starts another.
    form_.reset();
  }
}

TEST_F(Fixture, BoardChannelsHideTheFanControlsABoardLacks) {
  struct Case {
    const char* keys;
    // The expected values follow different keys. CPUFan decides the CPU group: in the second case
    // CPUFan=0 hides it although CPUFanCtrl is 2. SYSFanCtrl decides the system slider, while the
    // system speed stays shown in all four cases, even where SYSFanCtrl is 0.
    bool cpuGroupShown, sysSliderShown, sysSpeedShown;
  };
  for (const Case& c : {Case{"CPUFan=1\nSYSFanCtrl=2\nSYSFan=2\n", true, true, true},
                        Case{"CPUFan=0\nCPUFanCtrl=2\nSYSFanCtrl=2\n", false, true, true},
                        Case{"CPUFan=1\nSYSFanCtrl=0\nSYSFan=1\n", true, false, true},
                        Case{"CPUFan=0\nSYSFanCtrl=0\n", false, false, true}}) {
    WriteSettings(std::string("[QRS]\nAppControlFan=1\n") + c.keys);
    ui::MainWindowForm& f = StartSimulated("QRS").Form();
    EXPECT_EQ(!f.PanelCpuFanRpm->isHidden(), c.cpuGroupShown) << c.keys;
    EXPECT_EQ(!f.Label1->isHidden(), c.cpuGroupShown) << c.keys;
    EXPECT_EQ(f.TrackBarCpuFan->isEnabled(), c.cpuGroupShown) << c.keys;
    EXPECT_EQ(!f.LblCpuFanPercent->isHidden(), c.cpuGroupShown) << c.keys;
    EXPECT_EQ(!f.TrackBarSysFan->isHidden(), c.sysSliderShown) << c.keys;
    EXPECT_EQ(f.TrackBarSysFan->isEnabled(), c.sysSliderShown) << c.keys;
    EXPECT_EQ(!f.Label12->isHidden(), c.sysSliderShown) << c.keys;
    EXPECT_EQ(!f.PanelSysFanRpm->isHidden(), c.sysSpeedShown) << c.keys;
    form_.reset();
  }
}

TEST_F(Fixture, HiddenStartAddsTheTrayIcon) {
  UseSampleSettings();
  WriteIniString("APPCTRL", "Hidden", "1");
  TFormMain& form = StartSimulated("QRS");
  EXPECT_TRUE(form.StartsHidden());
  EXPECT_TRUE(form.Tray().IsAdded());
  form_.reset();
  // The value has to be 1 to start hidden; another non-zero number such as 2 does not count.
  WriteIniString("APPCTRL", "Hidden", "2");
  EXPECT_FALSE(StartSimulated("QRS").StartsHidden());
}

// The stored flag and the tray icon change together: hiding gives 1 and adds the icon, coming back
// gives 0 and removes it. The fallback of -1 keeps a missing key from passing as 0.
TEST_F(Fixture, HideAndComeBackRememberTheState) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.FormCreate();
  form.ShowAtStart();
  form.BtnHideClick();
  EXPECT_EQ(ReadIniInt("APPCTRL", "Hidden", -1), 1);
  EXPECT_TRUE(form.Tray().IsAdded());
  form.LanuchUtility1Click();
  EXPECT_EQ(ReadIniInt("APPCTRL", "Hidden", -1), 0);
  EXPECT_FALSE(form.Tray().IsAdded());
  EXPECT_TRUE(form.Form().isVisible());
}

TEST_F(Fixture, StartAtLoginWritesAndRemovesTheUsersAutostartEntry) {
  UseSampleSettings();
  testing::ScopedEnv env;
  // Set before the form starts, so that the entry is looked for and written under the test's
  // folder and not in the configuration of the user running the test.
  env.Set("XDG_CONFIG_HOME", (folder_ / "config").string());
  const std::filesystem::path entry = folder_ / "config" / "autostart" / "corvane.desktop";
  TFormMain& form = StartSimulated("QRS");
  QAction* item = form.Tray().StartAtLogin1;
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_TRUE(item->isChecked());
  std::filesystem::remove(entry);  // removed behind the program's back
  // Opening the menu makes the item look at the file again. Without that the tick would still
  // claim an entry that was deleted outside the program.
  emit form.Tray().PopupMenu1->aboutToShow();
  EXPECT_FALSE(item->isChecked());
  // The entry is gone at this point, so the first trigger writes it again and the second removes
  // it.
  item->trigger();
  item->trigger();
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(item->isChecked());
  form_.reset();
  // A start finds the entry there and shows the item checked.
  ASSERT_TRUE(AutostartEntry((folder_ / "config").string()).Set(true));
  EXPECT_TRUE(StartSimulated("QRS").Tray().StartAtLogin1->isChecked());
}

TEST_F(Fixture, TrayMenuAndEnterReachTheHandlers) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.ShowAtStart();
  form.Form().BtnHide->click();
  EXPECT_EQ(ReadIniInt("APPCTRL", "Hidden", -1), 1);
  emit form.Tray().launchRequested();
  EXPECT_EQ(ReadIniInt("APPCTRL", "Hidden", -1), 0);
  int asked = 0;
  // The comma expression counts the call and then answers Cancel, so the exit request gets as far
  // as the dialog and ends there.
  form.SetExitDialog([&](QWidget*) { return ++asked, ui::kMrCancel; });
  emit form.Tray().exitRequested();
  EXPECT_EQ(asked, 1);
}

TEST_F(Fixture, CancelKeepsRunningOkRestoresTheFansFirst) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  const std::uint32_t atStart = MonitorRegister(0x15);  // the firmware's automatic mode
  // Bit 0x80 set means the chip drives the output itself; clear means a duty set by software. If
  // the board started with it clear, the later checks could not tell a restored register from an
  // untouched one.
  ASSERT_NE(atStart & 0x80, 0u);
  form.FormCreate();
  // Software control from here on; the automatic fan control may already be
  // moving the duty itself.
  ASSERT_EQ(MonitorRegister(0x15) & 0x80, 0u);
  QSignalSpy confirmed(&form, &TFormMain::exitConfirmed);
  form.SetExitDialog([](QWidget*) { return ui::kMrCancel; });
  form.FormClose();
  EXPECT_EQ(confirmed.count(), 0);
  EXPECT_EQ(MonitorRegister(0x15) & 0x80, 0u);  // not handed back to the firmware
  // A dialog closed without a button returns 0, which must count as a refusal: kMrOk is the answer
  // that confirms the exit.
  form.SetExitDialog([](QWidget*) { return 0; });  // closed some other way
  form.FormClose();
  EXPECT_EQ(confirmed.count(), 0);
  form.SetExitDialog([](QWidget*) { return ui::kMrOk; });
  form.FormClose();
  EXPECT_EQ(confirmed.count(), 1);
  // The whole register is compared, not just bit 0x80, so its other bits have to be back as well.
  // They are in place by the time FormClose returns, with the form and its channel still alive.
  EXPECT_EQ(MonitorRegister(0x15), atStart);  // restored while the board is still there
}

TEST_F(Fixture, SessionEndRestoresWithoutAsking) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  const std::uint32_t atStart = MonitorRegister(0x15);
  form.FormCreate();
  int asked = 0;
  // The dialog would answer Cancel if it were asked, so a confirmed exit together with a count of
  // 0 shows that the session's end bypasses it.
  form.SetExitDialog([&](QWidget*) { return ++asked, ui::kMrCancel; });
  QSignalSpy confirmed(&form, &TFormMain::exitConfirmed);
  form.EndSession();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(confirmed.count(), 1);
  EXPECT_EQ(MonitorRegister(0x15), atStart);
}

// The threads are resumed directly, without FormCreate, so that teardown meets them running. They
// have to be stopped before the channel closes, since they work through it.
TEST_F(Fixture, TeardownStopsRunningThreadsAndClosesTheChannel) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.Threads().MonitorThread->Resume();
  form.Threads().AutoFanThread->Resume();
  form_.reset();
  EXPECT_EQ(DriverHandle, nullptr);
  EXPECT_EQ(BusLock, nullptr);
}

TEST_F(Fixture, UnreachableHelperLeavesTheProcessorNameOnly) {
  UseSampleSettings();
  ChannelOptions channel;
  channel.socketPath = (folder_ / "no-helper-here").string();
  TFormMain& form = Start(channel);
  EXPECT_FALSE(form.BoardReached());
  EXPECT_TRUE(form.BoardModelCode().empty());
  EXPECT_EQ(form.Devices().HwMonitor, nullptr);
  EXPECT_EQ(form.Threads().MonitorThread, nullptr);
  EXPECT_EQ(form.Threads().AutoFanThread, nullptr);
  EXPECT_FALSE(form.StartsHidden());
  EXPECT_TRUE(form.Form().PanelModel->text().isEmpty());
  // FormCreate and FormClose run here with no monitor and no worker threads, so both must cope
  // with null pointers. The user is still asked once before the exit.
  form.FormCreate();
  int asked = 0;
  form.SetExitDialog([&](QWidget*) { return ++asked, ui::kMrOk; });
  form.FormClose();
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The sampling thread on the simulated board, its clock running 20 times faster.
// Only twice as fast: the 500 ms count of the clock measurement lasts as long
// as its sleep really does, and a late wake-up of a few milliseconds on a busy
// machine, times a large speed factor, would show as a higher clock.
using SamplingFixture = testing::FastWindowFixture<2>;

TEST_F(SamplingFixture, SamplesReachThePanelsAndTheStatusFile) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  EXPECT_EQ(form.Form().LabelProcessorInfo->text(), "Intel(R) Pentium(R) 4 CPU 2.80GHz");
  form.FormCreate();
  QSignalSpy shown(&form, &TFormMain::sampleShown);
  form.Threads().MonitorThread->Resume();
  QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 2, 30000);
  const ui::MainWindowForm& f = form.Form();
  // 200 MHz x 14 measured over 500 ms of simulated time.
  const double mhz = f.PanelCPUSpeed->text().toDouble();
  // The range is wider above 2800 than below because a late wake-up lengthens the count. Waking 5
  // ms late at double speed adds 10 ms to the 500, which reads as about 2856 MHz.
  EXPECT_GT(mhz, 2790.0);
  EXPECT_LT(mhz, 2900.0);
  EXPECT_GT(form.Threads().MonitorThread->CpuTemperature, 20.0);  // the simulated CPU is warm
  EXPECT_NE(f.PanelCpuTemp->text(), "- -");
  EXPECT_GT(form.Threads().MonitorThread->CpuFanRpm, 1000);
  EXPECT_EQ(f.ProgressBarCPUUsage->toolTip(), QString("CPU Usage: %1%").arg(form.Threads().MonitorThread->CpuUsagePercent));
  std::ifstream status(folder_ / "status.json");
  const std::string text((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"boardModel\": \"QRS\""), std::string::npos) << text;
  // The form is destroyed here, so the references form and f must not be used afterwards; the
  // status file's text was copied earlier.
  form_.reset();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "status.json"));  // gone with the program
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using TablesFixture = testing::WindowFixture;

TEST_F(TablesFixture, StoredTablesSetTheLimitsAndReleaseTheThreads) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("QRS");
  form.FormCreate();
  EXPECT_EQ(form.FanTables().CpuFanRpmCeiling(), 5600);
  EXPECT_EQ(form.FanTables().SysFanRpmCeiling(), 3700);
  // The CPU fan first turns at point 23 (duty 47), the system fan at point 31 (duty 87).
  EXPECT_EQ(form.State().MinCpuFanCtrl, 47);
  EXPECT_EQ(form.FanTables().CpuFanStartDuty(), 48);
  // The two starting points agree with the duty steps: from point 23 at duty 47, eight steps of 5
  // lead to duty 87 at point 31.
  EXPECT_EQ(form.State().MinSysFanCtrl, 87);
  // The sliders work in percent of 128 and their minimum is rounded up here: 47 is 36.7 percent
  // and gives 37, 87 is 67.97 percent and gives 68. The sampling thread's SysFanMinPercent,
  // checked below, uses integer division and gets 67 from the same duty.
  EXPECT_EQ(form.Form().TrackBarCpuFan->minimum(), 37);
  EXPECT_EQ(form.Form().TrackBarSysFan->minimum(), 68);
  EXPECT_EQ(ReadIniInt("QRS", "Qui_CpuFanctrlValue", -1), 47);
  EXPECT_EQ(ReadIniInt("QRS", "Qui_SysFanctrlValue", -1), 87);
  EXPECT_EQ(form.Threads().MonitorThread->SysFanMinPercent, 87 * 100 / 128);
  EXPECT_FALSE(form.Threads().MonitorThread->Suspended());
  EXPECT_FALSE(form.Threads().AutoFanThread->Suspended());
  EXPECT_FALSE(form.Threads().BalanceThread->Suspended());
}

// The rounds store the CPU table alone, the system table alone, and neither. Even with the CPU
// table present its speed ceiling stays 0, and the sampling thread is not released.
TEST_F(TablesFixture, AMissingTableLeavesTheThreadsPausedForACalibration) {
  for (const char* stored : {"FanCpuCtrlCntRPMTable=1;2;3\n", "FanCorvaneCntRPMTable=1;2;3\n", ""}) {
    WriteSettings(std::string("[QRS]\nAppControlFan=1\nCPUFanCtrl=1\nSYSFanCtrl=2\n") + stored);
    TFormMain& form = StartSimulated("QRS");
    form.FormCreate();
    EXPECT_TRUE(form.Threads().MonitorThread->Suspended()) << stored;
    EXPECT_EQ(form.FanTables().CpuFanRpmCeiling(), 0) << stored;
    form_.reset();
  }
}

}  // namespace
}  // namespace corvane
