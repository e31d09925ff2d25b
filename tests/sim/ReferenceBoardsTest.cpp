// The reference boards' monitors as the sample settings describe them: the
// right chip answers, and the channels named in each board's section really
// carry the CPU temperature, the fans' speeds and the fans' duties.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "sim/ReferenceBoards.h"
#include "sim/chipset/VoltageRegulators.h"
#include "sim/physics/Machine.h"
#include "tests/sim/SimTestSupport.h"

namespace corvane {
namespace {

using testing::SuperIoPorts;
using testing::VirtualTime;

using Section = std::map<std::string, std::string>;

// The sample settings file, section by section (plain key=value lines).
std::map<std::string, Section> ReadSampleSettings() {
  std::map<std::string, Section> sections;
  std::ifstream in(CORVANE_SOURCE_DIR "/share/Corvane.ini");
  std::string line, current;
  while (std::getline(in, line)) {
    // With Windows line endings the carriage return would hide a header's closing bracket and stay
    // on the end of each value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      sections[current];
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      // The first equals sign splits the line, so a value may hold more of them. Nothing is
      // trimmed, and a repeated key keeps its last value.
      sections[current][line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return sections;
}

// The monitor of a board through raw port traffic, channels numbered 1..3 as in the settings.
class BoardMonitor {
 public:
  BoardMonitor(sim::Board& board, bool winbond) : ports_(board), winbond_(winbond) {}

  // Takes the fan outputs under software control at full duty, as the program does.
  void TakeFans() {
    if (winbond_) return;
    ports_.SetMonitor(0x13, static_cast<std::uint8_t>(ports_.Monitor(0x13) | 0x77));
    ports_.SetMonitor(0x14, 0xF0);
    for (int reg = 0x15; reg <= 0x17; ++reg) ports_.SetMonitor(static_cast<std::uint8_t>(reg), 0x7F);
  }
  // Channel 1 lands on 0x5A for the Winbond chip and on 0x15 for the ITE ones. The scales differ
  // and the division truncates: 50 percent is 127 of 255 or 63 of 127, while 0 and 100 reach both
  // ends exactly.
  void SetDutyPercent(int channel, int percent) {
    if (winbond_) {
      // Temperature may have left bank 1 or 2 selected, so bank 0 is chosen again before the duty
      // register is written.
      ports_.SetMonitor(0x4E, 0x80);
      ports_.SetMonitor(static_cast<std::uint8_t>(0x59 + channel), static_cast<std::uint8_t>(percent * 255 / 100));
    } else {
      ports_.SetMonitor(static_cast<std::uint8_t>(0x14 + channel), static_cast<std::uint8_t>(percent * 127 / 100));
    }
  }
  // The bytes are signed whole degrees: 0xFB is -5, where an unsigned read would give 251.
  int Temperature(int channel) {
    if (!winbond_) return static_cast<std::int8_t>(ports_.Monitor(static_cast<std::uint8_t>(0x28 + channel)));
    if (channel == 1) return static_cast<std::int8_t>(ports_.Monitor(0x27));
    // Channels 2 and 3 share register 0x50 in banks 1 and 2, so channel 3 writes 0x82 first. The
    // bank stays selected afterwards.
    ports_.SetMonitor(0x4E, static_cast<std::uint8_t>(0x80 | (channel - 1)));
    return static_cast<std::int8_t>(ports_.Monitor(0x50));
  }
  // The count falls as the fan speeds up, and 0xFF stands for a fan stopped or too slow to
  // measure. Channel 1 is 0x28 on the Winbond chip and 0x0D on the ITE ones.
  std::uint8_t Count(int channel) {
    return ports_.Monitor(static_cast<std::uint8_t>((winbond_ ? 0x27 : 0x0C) + channel));
  }

 private:
  SuperIoPorts ports_;
  bool winbond_;
};

struct BoardCase {
  const char* model;
  bool winbond;
  std::uint8_t iteChipId;  // configuration register 0x21 of the ITE chips
};

class ReferenceBoard : public ::testing::TestWithParam<BoardCase> {};

// Both probes run on each board, so a chip must answer its own and leave the other without a
// match.
TEST_P(ReferenceBoard, ItsChipAnswersTheProbes) {
  const BoardCase& c = GetParam();
  auto board = sim::MakeReferenceBoard(c.model);
  ASSERT_TRUE(board && board->GetMachine());
  SuperIoPorts ports(*board);
  ports.EnterIte();
  EXPECT_EQ(ports.Config(0x20), c.winbond ? 0xFF : 0x87);
  EXPECT_EQ(ports.Config(0x21), c.winbond ? 0xFF : c.iteChipId);
  ports.ExitIte();
  // Bit 7 of 0x4E picks which byte of the vendor ID 0x5CA3 shows at 0x4F, the high one when set;
  // both writes stay in bank 0.
  ports.SetMonitor(0x4E, 0x80);
  const std::uint8_t high = ports.Monitor(0x4F);
  const std::uint8_t chip = ports.Monitor(0x58);
  ports.SetMonitor(0x4E, 0x00);
  const std::uint8_t low = ports.Monitor(0x4F);
  // An ITE board passes as soon as one of the three bytes differs; the Winbond board needs all
  // three.
  EXPECT_EQ(high == 0x5C && low == 0xA3 && chip == 0x21, c.winbond);
}

TEST_P(ReferenceBoard, SettingsChannelsCarryTheCpuTemperatureAndTheFans) {
  const BoardCase& c = GetParam();
  // Declared before the board, so the machine starts on virtual time and the board is gone before
  // the clock is taken away.
  VirtualTime time;
  auto board = sim::MakeReferenceBoard(c.model);
  const Section settings = ReadSampleSettings()[c.model];
  const int cpuTemp = std::stoi(settings.at("CPUTemp"));
  const int cpuFan = std::stoi(settings.at("CPUFan"));
  const int sysFan = std::stoi(settings.at("SYSFan"));
  const int cpuCtrl = std::stoi(settings.at("CPUFanCtrl"));
  const int sysCtrl = std::stoi(settings.at("SYSFanCtrl"));
  auto machine = board->GetMachine();
  BoardMonitor monitor(*board, c.winbond);
  monitor.TakeFans();

  machine->SetLoadPercent(100);
  time.Run(600);
  EXPECT_NEAR(monitor.Temperature(cpuTemp), machine->Snapshot().cpuTempC, 1.0);  // whole degrees
  // The comparison above would also hold for a machine that stayed cool; this shows that the load
  // really heated it.
  EXPECT_GT(monitor.Temperature(cpuTemp), 45);

  // Full duty: both tachometers count.
  EXPECT_LT(monitor.Count(cpuFan), 0xFF);
  EXPECT_LT(monitor.Count(sysFan), 0xFF);
  // Stopping the CPU fan through its duty channel stops only its tachometer.
  monitor.SetDutyPercent(cpuCtrl, 0);
  // Gives the fan time to run down, since the checks below want exactly 0 rpm.
  time.Run(30);
  EXPECT_EQ(monitor.Count(cpuFan), 0xFF);
  EXPECT_LT(monitor.Count(sysFan), 0xFF);
  EXPECT_EQ(machine->Snapshot().fans[0].rpm, 0.0);
  // Channel 0 means that no output drives the system fan; passing it on would write the register
  // just below the duty channels.
  if (sysCtrl != 0) {
    monitor.SetDutyPercent(sysCtrl, 0);
    time.Run(30);
    EXPECT_EQ(monitor.Count(sysFan), 0xFF);
  }
}

// The regulator steps the boards keep in their definitions are the ones the
// sample settings describe, pin for pin.
TEST(ReferenceBoards, GpioStepsMatchTheSampleSettingsLists) {
  auto settings = ReadSampleSettings();
  for (const std::string& model : sim::ReferenceBoardModels()) {
    SCOPED_TRACE(model);
    auto board = sim::MakeReferenceBoard(model);
    const Section& s = settings[model];
    const bool sis = model == "PLK" || model == "MXQ" || model == "RZT";
    const bool ich5 = model == "QRS" || model == "C05";
    // A model in neither group must have no regulators and no setting, so a new board with
    // regulators has to join one of the lists above.
    if (!ich5 && !sis) {
      EXPECT_EQ(board->GetRegulators(), nullptr);
      EXPECT_EQ(s.count("GPIOOverVcore"), 0u);
      continue;
    }
    ASSERT_NE(board->GetRegulators(), nullptr);
    EXPECT_EQ(s.at("GPIOOverVcore"), "1");
    EXPECT_EQ(s.at("GPIOOverVdimm"), "1");
    const auto list = [](const std::string& text) {
      std::vector<double> values;
      std::stringstream in(text);
      for (std::string entry; std::getline(in, entry, ',');) values.push_back(std::stod(entry));
      return values;
    };
    const std::vector<double> percents = list(s.at("GPIOOverVcoreList"));
    const std::vector<double> volts = list(s.at("GPIOOverVdimmList"));
    ASSERT_EQ(percents.size(), 4u);
    ASSERT_EQ(volts.size(), 4u);
    auto machine = board->GetMachine();
    // Read before any pin is written, because the percentages below are relative to this voltage.
    const double rated = machine->Snapshot().coreVolts;
    for (int step = 0; step < 4; ++step) {
      // Gives the mask when the chosen bit of step is set: at step 2, bit(0, 0x20) is 0 and bit(1,
      // 0x10) is 0x10.
      const auto bit = [step](int which, std::uint8_t mask) { return (step >> which & 1) ? mask : std::uint8_t{0}; };
      if (sis) {  // pins at 0x1064/0x1065; the core pins need the key in 0x69
        board->OutByte(0x1069, 0xB1);
        // 0x20 is set at every step, so steps 0 to 3 write 0x20, 0x22, 0x64 and 0x66.
        board->OutByte(0x1065, static_cast<std::uint8_t>(bit(0, 0x02) | bit(1, 0x04) | 0x20 | bit(1, 0x40)));
        board->OutByte(0x1064, bit(0, 0x80));
        board->OutByte(0x1065, static_cast<std::uint8_t>(bit(0, 0x02) | bit(1, 0x04) | 0x20 | bit(1, 0x40)));
      } else {  // GPIO 21 and 32 for the core, 19 and 20 for the memory
        // Bit 0 here is GPIO 16, and bit 0 of 0x04B8 is GPIO 32, so step 3 writes 0x38 here and
        // 0x01 there.
        board->OutByte(0x048E, static_cast<std::uint8_t>(bit(0, 0x20) | bit(0, 0x08) | bit(1, 0x10)));
        board->OutByte(0x04B8, bit(1, 0x01));
      }
      const auto snapshot = machine->Snapshot();
      // Core entries are percentage changes and need room for rounding; memory entries are the
      // volts themselves and must match exactly.
      EXPECT_NEAR(snapshot.coreVolts, rated * (1.0 + percents[static_cast<std::size_t>(step)] / 100.0), 1e-12) << step;
      EXPECT_EQ(snapshot.memoryVolts, volts[static_cast<std::size_t>(step)]) << step;
    }
  }
}

TEST(ReferenceBoards, EverySectionHasWhatItsChipsNeed) {
  auto settings = ReadSampleSettings();
  EXPECT_EQ(settings["APPCTRL"]["Hidden"], "0");
  for (const std::string& model : sim::ReferenceBoardModels()) {
    SCOPED_TRACE(model);
    // Indexing turns a missing key into an empty string, so the checks report it and the loop goes
    // on.
    Section& s = settings[model];
    EXPECT_EQ(s["AppControlFan"], "1");
    // Decimal for 0x295 and 0x296, the index and data ports that SuperIoPorts uses.
    EXPECT_EQ(s["ISAIndexPort"], "661");
    EXPECT_EQ(s["ISADataPort"], "662");
    for (const char* key : {"CPUTemp", "CPUFan", "SYSFan", "CPUFanCtrl", "SYSFanCtrl", "DutyCycle", "MaxCpuTemp",
                            "DeadlineTemp", "MinScanCpuFanRpm", "MinScanSysFanRpm"})
      EXPECT_TRUE(s.count(key)) << key;
  }
}

// The model makes the board, picks the settings section and names the test, so it must be unique
// here and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Boards, ReferenceBoard,
                         ::testing::Values(BoardCase{"QRS", false, 0x12}, BoardCase{"PLK", true, 0},
                                           BoardCase{"KTV", false, 0x05}, BoardCase{"NFR", false, 0x12},
                                           BoardCase{"N3K", false, 0x12}),
                         [](const auto& p) { return std::string(p.param.model); });

}  // namespace
}  // namespace corvane
