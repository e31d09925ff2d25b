// The operating modes, the deadline protection and the confirmed exit acting
// on the real throttling and GPIO overvoltage classes of the simulated QRS
// (ICH5) and PLK (SiS 962) boards, read back from the simulated registers, the
// regulators and the processor.

#include <QTest>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/Settings.h"
#include "engine/AutoThread2.h"
#include "engine/HwMonitorThread.h"
#include "sim/Board.h"
#include "sim/ReferenceBoards.h"
#include "sim/chipset/VoltageRegulators.h"
#include "sim/physics/Machine.h"
#include "tests/window/WindowFixture.h"
#include "ui/MainWindowForm.h"
#include "ui/ModalResult.h"
#include "ui/TFormTooHighCpuTemp.h"

namespace corvane {
namespace {

constexpr int kTimeoutMs = 60000;

// Where each board's chipset keeps its throttling byte, and the bytes of the
// percentages the tests use.
struct ChipsetBoard {
  const char* model;
  std::uint16_t throttlePort;
  std::map<double, std::uint8_t> throttleBytes;
};

const ChipsetBoard kQrs{"QRS", 0xB2, {{100.0, 0x80}, {87.5, 0x8F}, {75.0, 0x8E}, {50.0, 0x8C}}};
const ChipsetBoard kPlk{"PLK", 0x1010, {{100.0, 0x00}, {87.5, 0x1E}, {75.0, 0x1C}, {50.0, 0x18}}};

void PrintTo(const ChipsetBoard* board, std::ostream* os) { *os << board->model; }

// The steps the firmware leaves on the pins before the program starts: Vcore 1, Vdimm 2.
void PresetFirmwareSteps(sim::Board& board) {
  if (board.Model() == "QRS") {
    board.OutByte(0x048E, 0x30);  // GPIO 21 (Vcore bit 0) and 20 (Vdimm bit 1)
  } else {
    board.OutByte(0x1069, 0xB1);
    board.OutByte(0x1065, 0x62);  // Vcore bit 0, Vdimm bit 1 with its enable
  }
}

class ChipsetControls : public testing::FastWindowFixture<20>,
                        public ::testing::WithParamInterface<const ChipsetBoard*> {
 protected:
  // The sample settings with the board's section keys replaced or added.
  void UseSettings(const std::map<std::string, std::string>& keys) {
    std::ifstream in(CORVANE_SAMPLE_INI);
    std::stringstream out;
    std::string section;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.front() == '[') {
        section = line;
        out << line << '\n';
        if (section == std::string("[") + Board().model + "]")
          for (const auto& [key, value] : keys) out << key << '=' << value << '\n';
        continue;
      }
      const std::string key = line.substr(0, line.find('='));
      if (section == std::string("[") + Board().model + "]" && keys.count(key)) continue;
      out << line << '\n';
    }
    WriteSettings(out.str());
  }
  // The board as the firmware leaves it, under an idle or a given scenario.
  TFormMain& StartBoard(std::optional<sim::Scenario> scenario = std::nullopt) {
    board_ = sim::MakeReferenceBoard(Board().model);
    PresetFirmwareSteps(*board_);
    ChannelOptions channel;
    channel.backend = ChannelOptions::Backend::kSimulated;
    channel.customBoard = board_;
    if (!scenario) {
      scenario.emplace();
      scenario->points = {{0, 5, 25, {}}};
    }
    TFormMain& form = Start(channel, scenario);
    form.FormCreate();
    return form;
  }
  const ChipsetBoard& Board() const { return *GetParam(); }
  std::uint8_t ThrottleByte() { return board_->InByte(Board().throttlePort); }
  std::uint8_t ThrottleByteOf(double percent) { return Board().throttleBytes.at(percent); }
  int VcoreStep() { return board_->GetRegulators()->VcoreStep(); }
  int VdimmStep() { return board_->GetRegulators()->VdimmStep(); }
  sim::MachineSnapshot Machine() { return board_->GetMachine()->Snapshot(); }
  double StatusThrottle() {
    std::ifstream status(folder_ / "status.json");
    const nlohmann::json json = nlohmann::json::parse(status, nullptr, false);
    if (json.is_discarded() || !json.contains("throttlePercent") || !json["throttlePercent"].is_number()) return -1;
    return json["throttlePercent"].get<double>();
  }

  std::shared_ptr<sim::Board> board_;
};

TEST_P(ChipsetControls, ModesSetThrottlingAndStepsAndExitRestoresTheSteps) {
  UseSettings({{"Nor_CPUThrottlingPercent", "87.5"},
               {"Nor_GPIOVcore", "2"},
               {"Nor_GPIOVdimm", "1"},
               {"Qui_CPUThrottlingPercent", "50"},
               {"Fuz_LoCPUThrottlingPercent", "75"},
               {"Fuz_LoGPIOVcoreRange", "1,1000,2,5000,3"},  // both CPUs run between 1 and 5 GHz
               {"Fuz_LoGPIOVdimm", "3"},
               {"Default", "2"}});
  TFormMain& form = StartBoard();
  ASSERT_NE(form.Devices().CpuThrottle, nullptr);
  ASSERT_NE(form.Devices().GpioVolt, nullptr);
  const ui::MainWindowForm& f = form.Form();
  EXPECT_FALSE(f.PanelOvervoltage->isHidden());
  // The stored Quiet mode at start: its throttling, the firmware's steps.
  EXPECT_EQ(ThrottleByte(), ThrottleByteOf(50.0));
  EXPECT_EQ(VcoreStep(), 1);
  EXPECT_EQ(VdimmStep(), 2);

  form.ToolButton1Click();  // Normal
  EXPECT_EQ(ThrottleByte(), ThrottleByteOf(87.5));
  EXPECT_EQ(Machine().throttlePercent, 87.5);
  EXPECT_EQ(VcoreStep(), 2);
  EXPECT_EQ(VdimmStep(), 1);
  EXPECT_GT(Machine().coreVolts, 1.5);
  EXPECT_EQ(f.PanelOvervoltage->text(), "No");  // Normal never shows its Vcore step
  QTRY_COMPARE_WITH_TIMEOUT(f.ProgressBarCpuThrottling->value(), 87, kTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(StatusThrottle(), 87.5, kTimeoutMs);

  form.ToolButton2Click();  // Quiet: no steps of its own, the firmware's come back
  EXPECT_EQ(ThrottleByte(), ThrottleByteOf(50.0));
  EXPECT_EQ(VcoreStep(), 1);
  EXPECT_EQ(VdimmStep(), 2);
  EXPECT_EQ(f.PanelOvervoltage->text(), "No");

  form.ToolButton3Click();  // Fuzzy at its low level (idle)
  EXPECT_EQ(ThrottleByte(), ThrottleByteOf(75.0));
  EXPECT_EQ(VcoreStep(), 2);
  EXPECT_EQ(VdimmStep(), 3);
  EXPECT_EQ(f.PanelOvervoltage->text(), "Yes");
  QTRY_COMPARE_WITH_TIMEOUT(f.ProgressBarCpuThrottling->value(), 75, kTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(StatusThrottle(), 75.0, kTimeoutMs);

  // OK on the exit confirmation: the firmware's steps back on the pins; the
  // throttling stays as the mode left it.
  form.SetExitDialog([](QWidget*) { return ui::kMrOk; });
  form.FormClose();
  EXPECT_EQ(VcoreStep(), 1);
  EXPECT_EQ(VdimmStep(), 2);
  EXPECT_EQ(ThrottleByte(), ThrottleByteOf(75.0));
}

TEST_P(ChipsetControls, DeadlineRestoresTheVoltagesAndThrottlesAndTheProcessorCools) {
  UseSettings({{"Nor_CPUThrottlingPercent", ""}, {"Nor_GPIOVcore", "3"}, {"Nor_GPIOVdimm", "3"},
               {"Qui_CPUThrottlingPercent", "50"}, {"Default", "1"}});
  // A warm room under full load throughout: overvolted, the processor passes
  // the deadline; throttled at its rated voltage, it would settle near 60 C.
  sim::Scenario hot;
  hot.points = {{0, 100, 45, {}}};
  TFormMain& form = StartBoard(hot);
  ASSERT_EQ(form.State().ModeCode, 0);
  EXPECT_EQ(ThrottleByte(), ThrottleByteOf(100.0));
  EXPECT_EQ(VcoreStep(), 3);
  EXPECT_EQ(VdimmStep(), 3);
  AutoThread2& protection = *form.Threads().AutoFanThread;
  QTRY_VERIFY_WITH_TIMEOUT(protection.DeadlineActive, kTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(ThrottleByte(), ThrottleByteOf(50.0), kTimeoutMs);
  EXPECT_EQ(VcoreStep(), 1);  // the firmware's
  EXPECT_EQ(VdimmStep(), 2);
  EXPECT_EQ(form.Form().PanelOvervoltage->text(), "No");
  // Still at full load in the hot room, the processor cools at half its clock
  // and its rated voltage.
  const double atDeadline = Machine().cpuTempC;
  QTRY_VERIFY_WITH_TIMEOUT(Machine().cpuTempC < atDeadline - 3.0, kTimeoutMs);
  EXPECT_EQ(Machine().loadPercent, 100.0);
  EXPECT_EQ(Machine().busyPercent, 100.0);
}

INSTANTIATE_TEST_SUITE_P(Boards, ChipsetControls, ::testing::Values(&kQrs, &kPlk),
                         [](const auto& param) { return std::string(param.param->model); });

// KTV's VT8237 has throttling but no GPIO controller: the overvoltage panel
// stays hidden, and Quiet's 75 % is the first of its two 75 % codes, written
// over the register's bits 7-5.
class ViaBoard : public testing::WindowFixture {};

TEST_F(ViaBoard, QuietThrottlesWithoutAnOvervoltagePanel) {
  UseSampleSettings();
  TFormMain& form = StartSimulated("KTV");
  form.SimulatedBoard()->OutByte(0x0810, 0xA0);
  ASSERT_NE(form.Devices().CpuThrottle, nullptr);
  EXPECT_EQ(form.Devices().GpioVolt, nullptr);
  EXPECT_TRUE(form.Form().PanelOvervoltage->isHidden());
  WriteIniString("KTV", "Qui_CPUThrottlingPercent", "75");
  form.ToolButton2Click();
  EXPECT_EQ(form.SimulatedBoard()->InByte(0x0810), 0xBB);
  EXPECT_EQ(form.SimulatedBoard()->GetMachine()->Snapshot().throttlePercent, 75.0);
}

}  // namespace
}  // namespace corvane
