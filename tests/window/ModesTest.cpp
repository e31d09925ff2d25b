// The three operating modes, the fan sliders, the Auto Mode box, the stalled-fan
// recovery and the protections' window steps, on the simulated QRS board (the
// sliders on the kernel board's 8-bit pwm too) with recording stand-ins for the
// clock generator, throttling and overvoltage chips.

#include <QTest>

#include <algorithm>
#include <vector>

#include "app/Settings.h"
#include "engine/AutoThread2.h"
#include "engine/HwMonitorThread.h"
#include "tests/window/FakeDevices.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"
#include "ui/TFormTooHighCpuTemp.h"

namespace corvane {
namespace {

using Log = std::vector<std::string>;

// The board's channels and limits (QRS's monitor ports); each test adds its presets.
constexpr const char* kBoardKeys =
    "AppControlFan=1\nCPUTemp=2\nCPUFan=1\nSYSFan=2\nCPUFanCtrl=1\nSYSFanCtrl=2\n"
    "ISAIndexPort=661\nISADataPort=662\nMaxCpuTemp=65\nDeadlineTemp=70\n";

class ModesTest : public testing::WindowFixture {
 protected:
  TFormMain& StartWith(const std::string& presets, double nominalFsb = 200.0,
                       const testing::BoardRow& board = testing::kQrsBoard) {
    WriteSettings("[" + board.section + "]\n" + kBoardKeys + presets);
    TFormMain& form = StartSimulated(board.model);
    form.Devices().ClockGen = std::make_unique<testing::FakeClockGen>(log_, nominalFsb);
    form.Devices().CpuThrottle = std::make_unique<testing::FakeThrottle>(log_);
    form.Devices().GpioVolt = std::make_unique<testing::FakeGpioVolt>(log_);
    return form;
  }
  int Duty(TFormMain& form, int channel) { return form.ReadFanDuty(channel, -1); }

  testing::DeviceLog log_;
};

TEST_F(ModesTest, NormalAppliesItsPresetsInOrder) {
  TFormMain& form = StartWith(
      "Nor_StandardTemp=48.5\nNor_BalCpuFanRPM=2600\nNor_BalSysFanRPM=2400\nNor_CPUThrottlingPercent=87.5\n"
      "Nor_GPIOVdimm=1\nNor_OverCPUClk200=210\n");
  form.ToolButton1Click();
  EXPECT_EQ(log_.Take(), (Log{"throttle 87.5", "vdimm 1", "fsb 210", "restore vcore"}));
  EXPECT_EQ(form.State().ModeCode, 0);
  EXPECT_EQ(form.State().StandardTemp, 48.5);
  EXPECT_EQ(form.State().BalCpuFanRpm, 2600);
  EXPECT_EQ(form.State().BalSysFanRpm, 2400);
  EXPECT_EQ(form.Steps().OverclockFsbText(), "210");
  EXPECT_EQ(form.Steps().NominalFsb(), 200.0);
  const ui::MainWindowForm& f = form.Form();
  EXPECT_EQ(f.AppliedModeShown(), 0);
  EXPECT_TRUE(f.CheckBoxEnableAuto->isChecked());
  EXPECT_TRUE(form.State().AutoModeActive);
  EXPECT_FALSE(f.TrackBarCpuFan->isEnabled());
  EXPECT_TRUE(f.ProgressBarCPUUsage->isHidden());
  EXPECT_EQ(f.PanelOvervoltage->text(), "No");
  EXPECT_EQ(ReadIniString("QRS", "Default"), "1");
}

TEST_F(ModesTest, FsbAndThrottlingByNominalClass) {
  struct Case {
    int button;
    double nominal;
    const char* presets;
    Log expected;
  };
  const Case cases[] = {
      // Quiet has no 166 class: the nominal FSB is applied.
      {2, 166.6, "Qui_OverCPUClk166=180\n", {"throttle 100", "restore vcore", "restore vdimm", "fsb 166.6"}},
      {2, 133.3, "Qui_OverCPUClk133=140\n", {"throttle 100", "restore vcore", "restore vdimm", "fsb 140"}},
      // 99.9 is class 99: nominal FSB, and the Fuzzy high level throttles at 100 %.
      {1, 99.9, "Nor_OverCPUClk100=110\n", {"throttle 100", "fsb 99.9", "restore vcore", "restore vdimm"}},
      {3, 99.9, "Fuz_HiCPUThrottlingPercent100=50\n", {"throttle 100", "restore vcore", "restore vdimm", "fsb 99.9"}},
      {3, 200.0, "Fuz_HiCPUThrottlingPercent200=75\nFuz_HiOverclockCPUClk200=205\n",
       {"throttle 75", "restore vcore", "restore vdimm", "fsb 205"}},
      // Texts that are not numbers leave the throttling and the bus alone.
      {1, 200.0, "Nor_CPUThrottlingPercent=half\nNor_OverCPUClk200=fast\n", {"restore vcore", "restore vdimm"}},
  };
  for (const Case& c : cases) {
    TFormMain& form = StartWith(c.presets, c.nominal);
    if (c.button == 1) form.ToolButton1Click();
    if (c.button == 2) form.ToolButton2Click();
    if (c.button == 3) form.ApplyFuzzyLevel(true);
    EXPECT_EQ(log_.Take(), c.expected) << c.presets;
    form_.reset();
  }
}

TEST_F(ModesTest, VoltageStepsAndTheIndicator) {
  // A fixed step 0 is applied, not restored.
  TFormMain& normal = StartWith("Nor_GPIOVcore=0\nNor_GPIOVdimm=-1\n");
  normal.ToolButton1Click();
  EXPECT_EQ(log_.Take(), (Log{"throttle 100", "vcore 0", "fsb 200", "restore vdimm"}));
  EXPECT_EQ(normal.Form().PanelOvervoltage->text(), "No");
  form_.reset();
  // A range picks its step by the measured clock (the simulated 2.8 GHz CPU);
  // a step the hardware does not have is none: the voltage is restored.
  TFormMain& quiet = StartWith("Qui_GPIOVcoreRange=1,1000,2,5000,3\nQui_GPIOVdimm=9\n");
  quiet.ToolButton2Click();
  EXPECT_EQ(log_.Take(), (Log{"throttle 100", "vcore 2", "restore vdimm", "fsb 200"}));
  EXPECT_EQ(quiet.Form().PanelOvervoltage->text(), "Yes");
  quiet.ReleaseThreads();  // the measurement's pause was taken back: one release runs it
  EXPECT_FALSE(quiet.Threads().MonitorThread->Suspended());
  form_.reset();
  // A range with too few fields counts as none: the Vcore is restored.
  // The Fuzzy level restores the Vcore at its own step, before the Vdimm.
  TFormMain& fuzzy = StartWith("Fuz_LoGPIOVcoreRange=1,1000,2\nFuz_LoGPIOVdimm=1\n");
  fuzzy.ToolButton3Click();
  EXPECT_EQ(log_.Take(), (Log{"throttle 100", "restore vcore", "vdimm 1", "fsb 200"}));
  EXPECT_EQ(fuzzy.Form().PanelOvervoltage->text(), "No");
}

TEST_F(ModesTest, QuietFixedDutiesOrAutoMode) {
  // Both values 0: Auto Mode, and 0 written to both fans.
  TFormMain& form = StartWith("Qui_CpuFanctrlValue=0\nQui_SysFanctrlValue=0\n");
  form.ToolButton2Click();
  EXPECT_TRUE(form.Form().CheckBoxEnableAuto->isChecked());
  EXPECT_FALSE(form.Form().CheckBoxEnableAuto->isHidden());
  EXPECT_EQ(Duty(form, 1), 0);
  EXPECT_EQ(Duty(form, 2), 0);
  EXPECT_EQ(form.State().ModeCode, 1);
  // Fixed duties: the box is hidden and cleared, the sliders are the user's.
  WriteIniString("QRS", "Qui_CpuFanctrlValue", "127");
  form.ToolButton2Click();
  EXPECT_TRUE(form.Form().CheckBoxEnableAuto->isHidden());
  EXPECT_FALSE(form.State().AutoModeActive);
  EXPECT_TRUE(form.Form().TrackBarCpuFan->isEnabled());
  EXPECT_EQ(Duty(form, 1), 127);
  EXPECT_EQ(Duty(form, 2), 0);
  form_.reset();
  // A CPU value on a board without a CPU fan control channel fixes nothing.
  WriteSettings("[QRS]\nAppControlFan=1\nCPUTemp=2\nSYSFan=2\nSYSFanCtrl=2\nQui_CpuFanctrlValue=60\n");
  TFormMain& noCpuCtrl = StartSimulated("QRS");
  noCpuCtrl.ToolButton2Click();
  EXPECT_TRUE(noCpuCtrl.Form().CheckBoxEnableAuto->isChecked());
}

TEST_F(ModesTest, FuzzyLevelsAndTheUsageBar) {
  TFormMain& form = StartWith(
      "Fuz_LoStandardTemp=55\nFuz_HiStandardTemp=45\nFuz_HiBalCpuFanRPM=3000\nFuz_HiBalSysFanRPM=2800\n"
      "Fuz_LoCPUThrottlingPercent=62.5\nFuz_HiGPIOVcore=2\n");
  form.Threads().MonitorThread->FuzzyHigh = true;
  form.ToolButton3Click();
  EXPECT_EQ(form.State().ModeCode, 3);
  EXPECT_EQ(form.State().StandardTemp, 55.0);
  EXPECT_EQ(form.State().BalCpuFanRpm, 3000);
  EXPECT_FALSE(form.Threads().MonitorThread->FuzzyHigh);
  EXPECT_TRUE(form.Threads().MonitorThread->Suspended());  // still in its creation pause
  EXPECT_FALSE(form.Form().ProgressBarCPUUsage->isHidden());
  EXPECT_EQ(form.Form().AppliedModeShown(), 2);
  EXPECT_EQ(ReadIniString("QRS", "Default"), "3");
  EXPECT_EQ(log_.Take(), (Log{"throttle 62.5", "restore vcore", "restore vdimm", "fsb 200"}));
  form.ApplyFuzzyLevel(true);
  EXPECT_EQ(form.State().ModeCode, 4);
  EXPECT_EQ(form.State().StandardTemp, 45.0);
  EXPECT_EQ(form.Form().PanelOvervoltage->text(), "Yes");
  // A missing set point keeps the running one.
  WriteIniString("QRS", "Fuz_LoStandardTemp", "");
  form.ApplyFuzzyLevel(false);
  EXPECT_EQ(form.State().StandardTemp, 45.0);
}

TEST_F(ModesTest, DefaultPicksTheModeAtStartAndSurvivesARestart) {
  for (const auto& [stored, mode] : {std::pair{"", 0}, {"4", 0}, {"2", 1}, {"3", 3}}) {
    TFormMain& form = StartWith(std::string("Default=") + stored + "\n");
    form.ToolButton1Click();  // something else first, to see the start-up choice
    form_.reset();
    WriteIniString("QRS", "Default", stored);
    TFormMain& again = StartSimulated("QRS");
    again.State().ModeCode = 0;
    again.FormCreate();
    EXPECT_EQ(again.State().ModeCode, mode) << stored;
    form_.reset();
  }
  // A pressed button is remembered.
  StartWith("").ToolButton3Click();
  form_.reset();
  StartSimulated("QRS").FormCreate();
  EXPECT_EQ(form_->State().ModeCode, 3);
}

// On a 7-bit and on an 8-bit fan output (the kernel board's pwm).
TEST_F(ModesTest, ManualSlidersKeepTheMinimumAndTheRange) {
  struct Case {
    int minimum, position, duty;
  };
  const struct {
    const testing::BoardRow& board;
    std::vector<Case> cases;
  } boards[] = {
      {testing::kQrsBoard, {{0, 10, 12}, {20, 10, 20}, {200, 10, 127}, {0, 100, 127}}},
      {testing::kKernelBoard, {{0, 10, 25}, {40, 10, 40}, {300, 10, 255}, {0, 100, 255}, {0, 50, 127}}},
  };
  for (const auto& [board, cases] : boards) {
    SCOPED_TRACE(board.model);
    TFormMain& form = StartWith("", 200.0, board);
    form.Devices().HwMonitor->EnableFanControl();  // as the window's creation does
    QSlider* slider = form.Form().TrackBarCpuFan;
    for (const Case& c : cases) {
      form.State().MinCpuFanCtrl = c.minimum;
      slider->setValue(c.position == slider->value() ? c.position - 1 : c.position);
      slider->setValue(c.position);
      EXPECT_EQ(Duty(form, 1), c.duty) << c.minimum << " " << c.position;
      EXPECT_EQ(form.Form().LblCpuFanPercent->text(), QString::number(c.position));
    }
    // In Auto Mode the slider only moves its label.
    form.Form().CheckBoxEnableAuto->setChecked(true);
    const int duty = Duty(form, 1);
    slider->setEnabled(true);
    slider->setValue(slider->value() == 30 ? 31 : 30);
    EXPECT_EQ(Duty(form, 1), duty);
    EXPECT_EQ(form.Form().LblCpuFanPercent->text(), QString::number(slider->value()));
    form_.reset();
  }
}

TEST_F(ModesTest, AStalledFanRaisesItsMinimumOnceAndStoresIt) {
  TFormMain& form = StartWith("Nor_StandardTemp=50\n");
  form.ToolButton1Click();
  form.State().MinCpuFanCtrl = 47;
  form.RecoverStalledFan(Fan::kCpu);
  EXPECT_EQ(form.State().MinCpuFanCtrl, 48);
  EXPECT_EQ(ReadIniString("QRS", "MinCpuFanCtrl"), "48");
  EXPECT_EQ(form.Form().TrackBarCpuFan->minimum(), 48 * 100 / 127);
  EXPECT_EQ(form.State().ModeCode, 0);  // the mode was applied again
  // At full duty the minimum goes no further.
  form.State().MinSysFanCtrl = 127;
  form.RecoverStalledFan(Fan::kSystem);
  EXPECT_EQ(form.State().MinSysFanCtrl, 127);
  EXPECT_EQ(form.Form().TrackBarSysFan->minimum(), 100);
  // While a calibration drives the fans a recovery is left out.
  form.StartCalibration();
  form.RecoverStalledFan(Fan::kCpu);
  EXPECT_EQ(form.State().MinCpuFanCtrl, 48);
}

TEST_F(ModesTest, ProtectionStepsOnTheWindow) {
  TFormMain& form = StartWith("Nor_OverCPUClk200=220\n");
  form.ToolButton1Click();
  log_.Take();
  // Full fans with Auto Mode off: the sliders go to 100 and write full duty.
  form.Form().CheckBoxEnableAuto->setChecked(false);
  form.Form().TrackBarCpuFan->setValue(50);
  EXPECT_EQ(Duty(form, 1), 63);
  form.ShowFansFull();
  EXPECT_EQ(form.Form().TrackBarCpuFan->value(), 100);
  EXPECT_EQ(form.Form().TrackBarSysFan->value(), 100);
  EXPECT_EQ(Duty(form, 1), 127);
  // The deadline: the overclocked bus back to nominal, voltages back, the
  // warning; no Quiet throttling is set, so the throttling stays. Entering
  // again finds the bus at nominal already.
  form.EnterDeadlineProtection();
  form.EnterDeadlineProtection();
  EXPECT_EQ(log_.Take(), (Log{"fsb 200", "restore vcore", "restore vdimm", "restore vcore", "restore vdimm"}));
  EXPECT_EQ(form.Steps().OverclockFsbText(), "200");
  EXPECT_EQ(form.Form().PanelOvervoltage->text(), "No");
  EXPECT_TRUE(form.TooHighCpuTemp().isVisible());
  // A mode button ends both protections.
  form.Threads().AutoFanThread->FansFullActive = true;
  form.Threads().AutoFanThread->DeadlineActive = true;
  form.ToolButton1Click();
  EXPECT_FALSE(form.Threads().AutoFanThread->FansFullActive);
  EXPECT_FALSE(form.Threads().AutoFanThread->DeadlineActive);
  EXPECT_EQ(form.Steps().OverclockFsbText(), "220");
}

}  // namespace
}  // namespace corvane
