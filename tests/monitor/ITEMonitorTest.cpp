// The ITE monitors against a scripted register file, on both back ends.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hw/channel/Channel.h"
#include "hw/monitor/ITEHwMonitorIo.h"
#include "tests/monitor/ScriptedSuperIo.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::Line;
using testing::ScriptedSuperIo;
using testing::SimulatedChannel;
using testing::StubSettings;
using Touch = ScriptedSuperIo::PortTouch;
using RegTouch = ScriptedSuperIo::RegisterTouch;

// Selects which of the two monitor classes a rig gets; the scripted register file behind them is
// the same for both.
enum class Chip { k8712, k8705 };

std::unique_ptr<ISAHwMonitorIo> MakeIte(Chip chip, const BoardSettings& settings) {
  if (chip == Chip::k8712) return std::make_unique<IT8712FIo>(settings);
  return std::make_unique<IT8705FIo>(settings);
}

// The order of the members matters. They are built from top to bottom, so the channel's board
// exists before the chip is attached to it and the settings exist before the monitor reads them.
// They are destroyed in reverse, so the monitor goes while its channel is still there.
struct Rig {
  explicit Rig(Line line = Line::kDriver, Chip kind = Chip::k8712)
      : channel(std::make_unique<sim::Board>("TST"), line),
        chip(ScriptedSuperIo::AttachTo(channel.board())),
        monitor(MakeIte(kind, settings)) {}
  StubSettings settings;
  SimulatedChannel channel;
  std::shared_ptr<ScriptedSuperIo> chip;
  std::unique_ptr<ISAHwMonitorIo> monitor;
};

// --- identification ---

struct IdCase {
  // One identity pair and the verdict expected from each class: id1 is placed in configuration
  // register 0x20 and id2 in 0x21.
  const char* name;
  std::uint8_t id1, id2;
  bool is8712, is8705;
};

// GoogleTest finds this by name lookup and prints the case's name in failure messages in place of
// the raw bytes of the struct.
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class IteDetect : public ::testing::TestWithParam<IdCase> {};

// Each pair runs through both back ends and both classes. The full port traffic is compared, so an
// extra, missing or reordered access fails the test even when the verdict is right.
TEST_P(IteDetect, IdentityPairDecidesAndConfigModeIsAlwaysLeft) {
  const IdCase& c = GetParam();
  for (Line line : {Line::kDriver, Line::kDirect}) {
    for (Chip kind : {Chip::k8712, Chip::k8705}) {
      SCOPED_TRACE(std::string(line == Line::kDriver ? "driver " : "direct ") +
                   (kind == Chip::k8712 ? "IT8712F" : "IT8705F"));
      // A new rig for each combination keeps the traffic logs down to a single Detect.
      Rig rig(line, kind);
      rig.chip->config[0x20] = c.id1;
      rig.chip->config[0x21] = c.id2;
      rig.chip->config[0x02] = 0x01;
      // Five different bytes, so that a mix-up in the saved order would show.
      const std::uint8_t fanRegs[] = {0x40, 0x10, 0x85, 0x22, 0x7F};
      for (int i = 0; i < 5; ++i) rig.chip->regs[0x13 + i] = fanRegs[i];

      const bool present = kind == Chip::k8712 ? c.is8712 : c.is8705;
      EXPECT_EQ(rig.monitor->Detect(), present);

      // The first field is true for a write. Four bytes to 0x2E open the configuration mode; then
      // register 0x20 is selected there and read through 0x2F.
      std::vector<Touch> expected{{true, 0x2E, 0x87}, {true, 0x2E, 0x01}, {true, 0x2E, 0x55},
                                  {true, 0x2E, 0x55}, {true, 0x2E, 0x20}, {false, 0x2F, c.id1}};
      // The second identity byte is read only after the first has matched. The pair 0x90, 0x12
      // stops early although its second byte is that of an IT8712F.
      if (c.id1 == 0x87) expected.insert(expected.end(), {{true, 0x2E, 0x21}, {false, 0x2F, c.id2}});
      // Leaving comes last whether or not the chip was recognised. Register 0x02 is read and
      // written back with bit 1 added, 0x01 becoming 0x03, so its other bits are kept.
      expected.insert(expected.end(), {{true, 0x2E, 0x02}, {false, 0x2F, 0x01}, {true, 0x2F, 0x03}});
      EXPECT_EQ(rig.chip->configTraffic, expected);

      if (present) {
        // A recognised chip has its five fan registers read once, in ascending order.
        // RestoreFanControl depends on these bytes.
        EXPECT_EQ(rig.chip->ReadsWithBank(),
                  (std::vector<std::pair<int, int>>{{0, 0x13}, {0, 0x14}, {0, 0x15}, {0, 0x16}, {0, 0x17}}));
        EXPECT_EQ(rig.monitor->SavedFanRegs, (std::array<std::int32_t, 5>{0x40, 0x10, 0x85, 0x22, 0x7F}));
      } else {
        // An unrecognised chip must not be touched beyond its identification, since its registers
        // may mean something else.
        EXPECT_TRUE(rig.chip->registerTraffic.empty());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, IteDetect,
                         ::testing::Values(IdCase{"IT8712F", 0x87, 0x12, true, false},
                                           IdCase{"IT8705F", 0x87, 0x05, false, true},
                                           IdCase{"OtherIteChip", 0x87, 0x26, false, false},
                                           IdCase{"OtherFamily", 0x90, 0x12, false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- construction ---

TEST(IteMonitor, ConstructionReadsSettingsWithDefaultsAndTouchesNoHardware) {
  Rig rig;
  EXPECT_EQ(rig.channel.board().AccessCount(), 0u);
  EXPECT_EQ(rig.monitor->IndexPort, 0x295);
  EXPECT_EQ(rig.monitor->DataPort, 0x296);
  EXPECT_EQ(rig.monitor->DutyCycle, 240);
  EXPECT_EQ(rig.monitor->MaxDuty, 127);
  EXPECT_EQ(rig.monitor->ChipName, "IT8712F");
  EXPECT_EQ(rig.monitor->ChipDescription, "ITE Environment Control Low Pin Count Input/Output");
  EXPECT_EQ(IT8705FIo(rig.settings).ChipName, "IT8705F");

  rig.monitor->EnableFanControl();
  // Guards the index on the next line: reading element 1 of a shorter vector would be undefined.
  ASSERT_GE(rig.chip->Writes().size(), 2u);
  // 0xF0 is the default duty cycle of 240 from above, which reaches the chip in the second write,
  // to register 0x14.
  EXPECT_EQ(rig.chip->Writes()[1], (RegTouch{true, 0, 0x14, 0xF0}));
}

TEST(IteMonitor, SettingsMoveThePortsAndTheDutyCycle) {
  SimulatedChannel channel(std::make_unique<sim::Board>("TST"));
  // The chip answers at the moved address pair, so the 45 degrees read below can arrive only if
  // the monitor uses the ports from its settings.
  auto chip = ScriptedSuperIo::AttachTo(channel.board(), 0x2A5);
  chip->regs[0x29] = 0x2D;
  // The settings object is a temporary that is gone after this statement, so the ports and the
  // duty cycle used below rest on what the constructor read.
  IT8712FIo monitor(StubSettings{{"ISAIndexPort", 0x2A5}, {"ISADataPort", 0x2A6}, {"DutyCycle", 100}});
  double celsius = 0;
  ASSERT_TRUE(monitor.ReadTemperature1(celsius));
  EXPECT_EQ(celsius, 45.0);
  monitor.EnableFanControl();
  EXPECT_EQ(chip->Writes()[1], (RegTouch{true, 0, 0x14, 0x64}));
}

// --- readings ---

TEST(IteMonitor, TemperatureRaw127AndBit7PerChip) {
  struct Case {
    Chip kind;
    std::uint8_t raw;
    double celsius;
  };
  // A raw 127 is the one value on which the chips differ: the IT8712F reads it as 0, the IT8705F
  // as 127 degrees. With bit 7 set both give -1, and 126 is still an ordinary reading.
  for (const Case& c : {Case{Chip::k8712, 127, 0.0}, Case{Chip::k8705, 127, 127.0}, Case{Chip::k8712, 0x80, -1.0},
                        Case{Chip::k8705, 0x80, -1.0}, Case{Chip::k8712, 0xFF, -1.0}, Case{Chip::k8705, 0xFF, -1.0},
                        Case{Chip::k8712, 0x7E, 126.0}}) {
    SCOPED_TRACE(c.raw);
    Rig rig(Line::kDriver, c.kind);
    rig.chip->regs[0x29] = c.raw;
    // The other two sensors hold ordinary values, to show that the special cases of the first do
    // not spill over.
    rig.chip->regs[0x2A] = 0x2D;
    rig.chip->regs[0x2B] = 0x1E;
    double t1 = 99, t2 = 99, t3 = 99;
    EXPECT_TRUE(rig.monitor->ReadTemperature1(t1));
    EXPECT_TRUE(rig.monitor->ReadTemperature2(t2));
    EXPECT_TRUE(rig.monitor->ReadTemperature3(t3));
    EXPECT_EQ(t1, c.celsius);
    EXPECT_EQ(t2, 45.0);
    EXPECT_EQ(t3, 30.0);
  }
}

TEST(IteMonitor, FanSpeedsFromCountsAndDivisors) {
  using Read = bool (ISAHwMonitorIo::*)(int&);
  struct Case {
    Read read;
    std::uint8_t countReg, count, divisors;
    int rpm;
  };
  // Tells a variable left alone apart from one set to 0: a count of 0 returns true but writes
  // nothing, while a count of 255 writes 0.
  constexpr int kUnchanged = 4321;
  const Read fan1 = &ISAHwMonitorIo::ReadFanRpm1, fan2 = &ISAHwMonitorIo::ReadFanRpm2,
             fan3 = &ISAHwMonitorIo::ReadFanRpm3;
  // The speed is 1350000 / (count * divisor), fraction dropped. Register 0x0B holds the divisors:
  // bits 0-2 for fan 1 and bits 3-5 for fan 2, as powers of two, and bit 6 for fan 3, which picks
  // 8 or 2. So 0x18 gives fan 2 a divisor of 8, and 1350000 / (135 * 8) is 1250; 0x07 gives fan 1
  // 128, and a count of 200 makes 52.
  for (const Case& c : {Case{fan1, 0x0D, 255, 0x01, 0}, Case{fan1, 0x0D, 0, 0x01, kUnchanged},
                        Case{fan1, 0x0D, 135, 0x01, 5000}, Case{fan2, 0x0E, 135, 0x18, 1250},
                        Case{fan3, 0x0F, 135, 0x40, 1250}, Case{fan3, 0x0F, 135, 0x3F, 5000},
                        Case{fan1, 0x0D, 200, 0x07, 52}}) {
    SCOPED_TRACE(::testing::Message() << "reg " << int{c.countReg} << " count " << int{c.count});
    Rig rig;
    // The other counters hold 1, so reading the wrong register would give a wildly different
    // speed.
    for (int reg : {0x0D, 0x0E, 0x0F}) rig.chip->regs[reg] = 1;
    rig.chip->regs[c.countReg] = c.count;
    rig.chip->regs[0x0B] = c.divisors;
    int rpm = kUnchanged;
    EXPECT_TRUE(((*rig.monitor).*c.read)(rpm));
    EXPECT_EQ(rpm, c.rpm);
  }
}

TEST(IteMonitor, VoltagesThroughTheirDividers) {
  using Read = bool (ISAHwMonitorIo::*)(double&);
  struct Case {
    const char* name;
    Read read;
    std::uint8_t reg, raw;
    double volts;
  };
  // One step is 16 mV, multiplied by the rail's divider and rounded to two decimals: 188 is 3.008
  // V, which gives 5.05 on +5V and 12.03 on +12V. At a raw 0 the negative rails show only their
  // offset, 4.096 V times the resistor ratio: 232/56 gives -16.97 and 121/56 gives -8.85.
  for (const Case& c : {Case{"Vcore", &ISAHwMonitorIo::ReadVcore, 0x20, 112, 1.79},
                        Case{"Vin1", &ISAHwMonitorIo::ReadVin1, 0x21, 200, 3.2},
                        Case{"Vin2", &ISAHwMonitorIo::ReadVin2, 0x22, 0xFF, 4.08},
                        Case{"+5V", &ISAHwMonitorIo::ReadPlus5V, 0x23, 188, 5.05},
                        Case{"+12V", &ISAHwMonitorIo::ReadPlus12V, 0x24, 188, 12.03},
                        Case{"-12V", &ISAHwMonitorIo::ReadMinus12V, 0x25, 0, -16.97},
                        Case{"-5V", &ISAHwMonitorIo::ReadMinus5V, 0x26, 0, -8.85},
                        Case{"5VSB", &ISAHwMonitorIo::ReadStandby5V, 0x27, 200, 5.38},
                        Case{"Vbat", &ISAHwMonitorIo::ReadVbat, 0x28, 190, 3.04}}) {
    SCOPED_TRACE(c.name);
    Rig rig(Line::kDriver, Chip::k8705);
    // All nine registers get a low filler first, so a reading taken from a neighbour's register
    // misses the expected voltage.
    for (int reg = 0x20; reg <= 0x28; ++reg) rig.chip->regs[reg] = 0x11;
    rig.chip->regs[c.reg] = c.raw;
    double volts = 99;
    EXPECT_TRUE(((*rig.monitor).*c.read)(volts));
    EXPECT_EQ(volts, c.volts);
  }
}

TEST(IteMonitor, BatteryReadingIsRefreshedFirst) {
  Rig rig;
  rig.chip->regs[0x00] = 0x11;
  double volts = 0;
  rig.monitor->ReadVbat(volts);
  // Bit 6 is added to register 0x00, 0x11 becoming 0x51, before the battery register is read. In
  // the other order the reading would be the one from before the refresh.
  EXPECT_EQ(rig.chip->registerTraffic,
            (std::vector<RegTouch>{{false, 0, 0x00, 0x11}, {true, 0, 0x00, 0x51}, {false, 0, 0x28, 0x00}}));
}

TEST(IteMonitor, NegativeRailWithoutBothResistorsFailsUnread) {
  Rig rig;
  // Each rail lacks a different resistor, so both halves of the check are needed. The ratio
  // divides by the second one, which must not be zero.
  rig.monitor->Dividers[hwmon::kMinus5V] = {121, 0};
  rig.monitor->Dividers[hwmon::kMinus12V] = {0, 56};
  double volts = 99;
  EXPECT_FALSE(rig.monitor->ReadMinus5V(volts));
  EXPECT_FALSE(rig.monitor->ReadMinus12V(volts));
  // The variable keeps its 99: this failure is reported through the return value alone, and no
  // register is read for it.
  EXPECT_EQ(volts, 99);
  EXPECT_TRUE(rig.chip->registerTraffic.empty());
}

TEST(IteMonitor, RefusedReadsCountAsZero) {
  Rig rig;
  // The registers hold plausible values, so the zeros below show that nothing was read from them.
  rig.chip->regs[0x29] = 0x2D;
  rig.chip->regs[0x0D] = 135;
  rig.chip->config[0x20] = 0x87;
  rig.chip->config[0x21] = 0x12;
  DriverHandle.reset();  // every request now fails unsent

  EXPECT_FALSE(rig.monitor->Detect());
  double celsius = 99, volts = 99;
  int rpm = 4321, duty = 99;
  // The readings still return true, because a refused read arrives as a plain 0 and is converted
  // like any other. For the fan a count of 0 means that the variable is left alone, hence the
  // unchanged 4321.
  EXPECT_TRUE(rig.monitor->ReadTemperature1(celsius));
  EXPECT_EQ(celsius, 0.0);
  EXPECT_TRUE(rig.monitor->ReadMinus12V(volts));
  EXPECT_EQ(volts, -16.97);  // the reference offset alone
  EXPECT_TRUE(rig.monitor->ReadFanRpm1(rpm));
  EXPECT_EQ(rpm, 4321);
  EXPECT_TRUE(rig.monitor->GetFanDuty1(duty));
  EXPECT_EQ(duty, 0);
  EXPECT_EQ(rig.channel.board().AccessCount(), 0u);
}

// --- fan control ---

TEST(IteMonitor, EnableSwitchesTheChipsFansToSoftwareAtFullDuty) {
  struct Case {
    Chip kind;
    std::uint8_t mainControl;
  };
  // Register 0x13 starts at 0x40 and is switched to 0x73 or 0x77; the two chips differ in bit 2.
  // It is written first, then the duty cycle, then full duty for the three fans.
  for (const Case& c : {Case{Chip::k8712, 0x73}, Case{Chip::k8705, 0x77}}) {
    Rig rig(Line::kDriver, c.kind);
    rig.chip->regs[0x13] = 0x40;
    rig.monitor->EnableFanControl();
    EXPECT_EQ(rig.chip->Writes(), (std::vector<RegTouch>{{true, 0, 0x13, c.mainControl},
                                                          {true, 0, 0x14, 0xF0},
                                                          {true, 0, 0x15, 0x7F},
                                                          {true, 0, 0x16, 0x7F},
                                                          {true, 0, 0x17, 0x7F}}));
  }
}

TEST(IteMonitor, RestoreAfterEnablePutsBackTheBytesDetectFound) {
  for (Line line : {Line::kDriver, Line::kDirect}) {
    Rig rig(line);
    rig.chip->config[0x20] = 0x87;
    rig.chip->config[0x21] = 0x12;
    // 0x85 and 0x9F have bit 7 set, the mark of automatic mode, so a restore that kept only the
    // duty bits would leave those fans in software mode.
    const std::uint8_t found[] = {0x40, 0x10, 0x85, 0x22, 0x9F};
    for (int i = 0; i < 5; ++i) rig.chip->regs[0x13 + i] = found[i];
    ASSERT_TRUE(rig.monitor->Detect());
    rig.monitor->EnableFanControl();
    // Moves one register away from both the found byte and full duty, so the restore has to work
    // from the saved bytes.
    rig.monitor->SetFanDuty2(0x30);
    // Drops the traffic of the steps above; what remains for the comparison is the restore's own.
    rig.chip->registerTraffic.clear();

    rig.monitor->RestoreFanControl();
    EXPECT_EQ(rig.chip->Writes(), (std::vector<RegTouch>{{true, 0, 0x13, 0x40},
                                                          {true, 0, 0x14, 0x10},
                                                          {true, 0, 0x15, 0x85},
                                                          {true, 0, 0x16, 0x22},
                                                          {true, 0, 0x17, 0x9F}}));
    EXPECT_EQ(rig.chip->registerTraffic.size(), 5u);  // nothing read
  }
}

TEST(IteMonitor, DutyInAutomaticModeReadsFullAndFalse) {
  struct Case {
    std::uint8_t pwm;
    bool software;
    int duty;
  };
  // Bit 7 means automatic mode: the call returns false and reports full duty, whatever the lower
  // bits hold. Without it the byte is the duty itself, 0x30 being 48, so 0x80 and 0x7F both give
  // 127 and the return value tells them apart.
  for (const Case& c : {Case{0x80, false, 127}, Case{0xFF, false, 127}, Case{0x7F, true, 127}, Case{0x30, true, 48}}) {
    SCOPED_TRACE(c.pwm);
    Rig rig;
    rig.chip->regs[0x15] = c.pwm;
    rig.chip->regs[0x16] = 0x01;
    rig.chip->regs[0x17] = 0x02;
    int d1 = -1, d2 = -1, d3 = -1;
    EXPECT_EQ(rig.monitor->GetFanDuty1(d1), c.software);
    EXPECT_EQ(d1, c.duty);
    EXPECT_TRUE(rig.monitor->GetFanDuty2(d2));
    EXPECT_TRUE(rig.monitor->GetFanDuty3(d3));
    EXPECT_EQ(d2, 1);
    EXPECT_EQ(d3, 2);
  }
}

TEST(IteMonitor, DutiesAreWrittenUnclamped) {
  Rig rig;
  EXPECT_TRUE(rig.monitor->SetFanDuty1(0x40));
  EXPECT_TRUE(rig.monitor->SetFanDuty2(0));
  // 200 lies above MaxDuty, which is 127, and is still written as 0xC8. Keeping to the range is
  // the caller's task: bit 7 is set in that byte, and GetFanDuty1 takes this bit for automatic
  // mode.
  EXPECT_TRUE(rig.monitor->SetFanDuty3(200));
  EXPECT_EQ(rig.chip->Writes(),
            (std::vector<RegTouch>{{true, 0, 0x15, 0x40}, {true, 0, 0x16, 0x00}, {true, 0, 0x17, 0xC8}}));
}

}  // namespace
}  // namespace corvane
