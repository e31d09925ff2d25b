// The simulated Super I/O chips seen through raw port traffic: configuration
// key, identity and exit; tachometer counts, voltage codes and temperatures
// from physical values; fan outputs driving the machine; Winbond banks.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/monitor/IT87.h"
#include "sim/monitor/W83627HF.h"
#include "tests/sim/SimTestSupport.h"

namespace corvane {
namespace {

using testing::SuperIoPorts;
using testing::VirtualTime;

struct ChipOnBoard {
  explicit ChipOnBoard(std::shared_ptr<sim::SuperIoChip> c) : chip(std::move(c)) { sim::AttachSuperIo(board, chip); }
  // Wires fan output and tachometer 1 to the CPU fan, 2 to the system fan, temperature 2 to the CPU.
  std::shared_ptr<sim::Machine> WithMachine() {
    auto machine = std::make_shared<sim::Machine>();
    sim::MonitorWiring wiring;
    wiring.temperatures = {std::nullopt, sim::Probe::kCpu, std::nullopt};
    wiring.tachometers = {sim::FanId::kCpu, sim::FanId::kSystem, std::nullopt};
    wiring.fanOutputs = {sim::FanId::kCpu, sim::FanId::kSystem, std::nullopt};
    chip->ConnectMachine(machine, wiring);
    return machine;
  }
  double CpuFanDutyPercent(sim::Machine& machine) { return machine.Snapshot().fans[0].dutyPercent; }

  sim::Board board{"TST"};
  std::shared_ptr<sim::SuperIoChip> chip;
  SuperIoPorts ports{board};
};

struct IdentityCase {
  const char* name;
  std::function<std::shared_ptr<sim::SuperIoChip>()> make;
  bool winbond;
  std::uint8_t id20, id21, monitorDevice;
};

TEST(SuperIoConfiguration, KeyShowsIdentityAndExitHidesIt) {
  const std::vector<IdentityCase> cases = {
      {"IT8712F", [] { return std::make_shared<sim::IT8712F>(); }, false, 0x87, 0x12, 0x04},
      {"IT8705F", [] { return std::make_shared<sim::IT8705F>(); }, false, 0x87, 0x05, 0x04},
      {"W83627HF", [] { return std::make_shared<sim::W83627HF>(); }, true, 0x52, 0x17, 0x0B},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChipOnBoard on(c.make());
    EXPECT_EQ(on.ports.Config(0x20), 0xFF);  // waiting for the key: the ports float
    c.winbond ? on.ports.EnterWinbond() : on.ports.EnterIte();
    EXPECT_TRUE(on.chip->InConfigurationMode());
    EXPECT_EQ(on.ports.Config(0x20), c.id20);
    EXPECT_EQ(on.ports.Config(0x21), c.id21);
    on.ports.SetConfig(0x21, 0x00);  // identity is read-only
    EXPECT_EQ(on.ports.Config(0x21), c.id21);
    // The monitor's logical device: active, at 0x290.
    on.ports.SetConfig(0x07, c.monitorDevice);
    EXPECT_EQ(on.ports.Config(0x30), 0x01);
    EXPECT_EQ(on.ports.Config(0x60), 0x02);
    EXPECT_EQ(on.ports.Config(0x61), 0x90);
    c.winbond ? on.ports.ExitWinbond() : on.ports.ExitIte();
    EXPECT_FALSE(on.chip->InConfigurationMode());
    EXPECT_EQ(on.ports.Config(0x20), 0xFF);
  }
}

TEST(SuperIoConfiguration, OnlyTheChipsOwnUnbrokenKeyOpensIt) {
  struct KeyCase {
    const char* name;
    bool winbondChip;
    std::vector<std::uint8_t> key;
    bool opens;
  };
  const std::vector<KeyCase> cases = {
      {"ITE key on Winbond", true, {0x87, 0x01, 0x55, 0x55}, false},
      {"Winbond key on ITE", false, {0x87, 0x87}, false},
      {"ITE key broken by a stray byte", false, {0x87, 0x01, 0x55, 0x20, 0x55}, false},
      {"ITE key restarted by 0x87", false, {0x87, 0x87, 0x01, 0x55, 0x55}, true},
      {"Winbond key after a stray byte", true, {0x87, 0x20, 0x87, 0x87}, true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChipOnBoard on(c.winbondChip ? std::shared_ptr<sim::SuperIoChip>(std::make_shared<sim::W83627HF>())
                                 : std::make_shared<sim::IT8712F>());
    for (std::uint8_t b : c.key) on.board.OutByte(0x2E, b);
    EXPECT_EQ(on.chip->InConfigurationMode(), c.opens);
  }
}

TEST(SuperIoConfiguration, IteExitSequenceLeavesWinbondUntouched) {
  // What the ITE probes do to a board with a Winbond chip: key, ID read, exit.
  ChipOnBoard on(std::make_shared<sim::W83627HF>());
  on.ports.EnterIte();
  EXPECT_EQ(on.ports.Config(0x20), 0xFF);
  on.ports.ExitIte();
  on.ports.EnterWinbond();
  EXPECT_EQ(on.ports.Config(0x20), 0x52);
  on.ports.SetConfig(0x02, 0x02);  // the ITE exit bit does not end Winbond's configuration mode
  EXPECT_TRUE(on.chip->InConfigurationMode());
}

struct CountCase {
  std::uint8_t divisorBits;
  int channel;
  double rpm;
  std::uint8_t count;
};

TEST(IT87Monitor, TachometerCountFromSpeedAndDivisor) {
  const std::vector<CountCase> cases = {
      {0x09, 1, 5000, 0x87},  // divisor 2: 135
      {0x09, 2, 5000, 0x87},
      {0x1A, 1, 5000, 0x44},  // divisor 4: 67.5 rounds to 68
      {0x1A, 2, 2500, 0x44},  // divisor 8
      {0x40, 3, 2500, 0x44},  // bit 6: fan 3 divisor 8
      {0x3F, 3, 5000, 0x87},  // bits 0-5 do not touch fan 3: divisor 2
      {0x00, 3, 2500, 0xFF},  // divisor 2: 270 does not fit, the counter saturates
      {0x09, 1, 0, 0xFF},     // standing fan
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "0x0B=" << int(c.divisorBits) << " fan " << c.channel);
    ChipOnBoard on(std::make_shared<sim::IT8712F>());
    on.chip->SetFanRpm(c.channel, c.rpm);
    on.ports.SetMonitor(0x0B, c.divisorBits);
    EXPECT_EQ(on.ports.Monitor(static_cast<std::uint8_t>(0x0C + c.channel)), c.count);
  }
}

TEST(IT87Monitor, PowerOnDivisorsAreTwo) {
  ChipOnBoard on(std::make_shared<sim::IT8705F>());
  on.chip->SetFanRpm(1, 5000);
  EXPECT_EQ(on.ports.Monitor(0x0B), 0x09);
  EXPECT_EQ(on.ports.Monitor(0x0D), 0x87);
}

struct VoltageCase {
  sim::Rail rail;
  double volts;
  std::uint8_t reg;
  std::uint8_t code;
};

TEST(IT87Monitor, VoltageCodesThroughTheBoardDividers) {
  const std::vector<VoltageCase> cases = {
      {sim::Rail::kVcore, 1.50, 0x20, 0x5E},      // 93.75 -> 94
      {sim::Rail::kVin2, 3.30, 0x22, 0xCE},       // 206.25 -> 206
      {sim::Rail::kPlus5V, 5.00, 0x23, 0xBA},     // 5 * 100/168 V -> 186
      {sim::Rail::kPlus12V, 12.00, 0x24, 0xBC},   // 3.0 V -> 187.5 -> 188
      {sim::Rail::kMinus12V, -12.00, 0x25, 0x3C}, // (-12*56 + 4.096*232)/288 V -> 60
      {sim::Rail::kMinus5V, -5.00, 0x26, 0x4C},   // (-5*56 + 4.096*121)/177 V -> 76
      {sim::Rail::kStandby5V, 5.00, 0x27, 0xBA},
      {sim::Rail::kPlus12V, 20.00, 0x24, 0xFF},   // above full scale
  };
  ChipOnBoard on(std::make_shared<sim::IT8712F>());
  for (const VoltageCase& c : cases) {
    on.chip->SetVoltage(c.rail, c.volts);
    EXPECT_EQ(on.ports.Monitor(c.reg), c.code) << "register 0x" << std::hex << int(c.reg);
  }
}

TEST(IT87Monitor, BatteryIsMeasuredOnlyWhenAskedTo) {
  ChipOnBoard on(std::make_shared<sim::IT8712F>());
  EXPECT_EQ(on.ports.Monitor(0x28), 0xBF);  // 3.05 V at power-on: 190.6 -> 191
  on.chip->SetVoltage(sim::Rail::kVbat, 2.80);
  EXPECT_EQ(on.ports.Monitor(0x28), 0xBF);
  const std::uint8_t config = on.ports.Monitor(0x00);
  on.ports.SetMonitor(0x00, static_cast<std::uint8_t>(config | 0x40));
  EXPECT_EQ(on.ports.Monitor(0x28), 0xAF);    // 2.8 V: 175
  EXPECT_EQ(on.ports.Monitor(0x00), config);  // the update bit clears itself
}

TEST(IT87Monitor, TemperaturesAreSignedWholeDegrees) {
  const std::vector<std::pair<double, std::uint8_t>> cases = {
      {45.4, 0x2D}, {45.5, 0x2E}, {-1.0, 0xFF}, {-130.0, 0x80}, {127.0, 0x7F}, {300.0, 0x7F}};
  ChipOnBoard on(std::make_shared<sim::IT8712F>());
  for (const auto& [celsius, raw] : cases) {
    on.chip->SetTemperature(1, celsius);
    EXPECT_EQ(on.ports.Monitor(0x29), raw) << celsius;
  }
  on.chip->SetTemperature(2, 38.0);
  EXPECT_EQ(on.ports.Monitor(0x2A), 0x26);
  EXPECT_EQ(on.ports.Monitor(0x2B), 0x7F);  // nothing on input 3: an open input reads full scale
}

TEST(IT87Monitor, IdentityRegistersOfTheEnvironmentController) {
  ChipOnBoard on(std::make_shared<sim::IT8712F>());
  EXPECT_EQ(on.ports.Monitor(0x58), 0x90);
  on.ports.SetMonitor(0x2A, 0x00);  // measured registers ignore writes
  on.chip->SetTemperature(2, 30.0);
  EXPECT_EQ(on.ports.Monitor(0x2A), 0x1E);
}

TEST(IT87Monitor, FanOutputModesDriveTheMachine) {
  VirtualTime time;
  ChipOnBoard on(std::make_shared<sim::IT8712F>());
  auto machine = on.WithMachine();
  // Power-on: on/off mode, output on.
  EXPECT_EQ(on.ports.Monitor(0x13), 0x70);
  EXPECT_EQ(on.ports.Monitor(0x14), 0x87);
  EXPECT_DOUBLE_EQ(on.CpuFanDutyPercent(*machine), 100.0);

  // Software PWM as the program sets it up.
  on.ports.SetMonitor(0x13, 0x73);
  on.ports.SetMonitor(0x14, 0xF0);
  on.ports.SetMonitor(0x15, 0x40);
  EXPECT_NEAR(on.CpuFanDutyPercent(*machine), 64.0 * 100 / 127, 1e-9);
  EXPECT_TRUE(machine->Snapshot().fans[0].softwareMode);

  // Automatic mode on temperature 2: the register reads back as written, and
  // the power-on curve (start 40 C at duty 0x40, full at 60 C) gives 75 % at 50 C.
  on.ports.SetMonitor(0x15, 0x81);
  EXPECT_EQ(on.ports.Monitor(0x15), 0x81);
  EXPECT_FALSE(machine->Snapshot().fans[0].softwareMode);
  on.chip->SetTemperature(2, 50.0);
  EXPECT_NEAR(on.CpuFanDutyPercent(*machine), 100.0 * (64.0 / 127 + (63.0 / 127) / 2), 1e-9);

  // Active-low polarity inverts the output.
  on.ports.SetMonitor(0x15, 0x20);
  on.ports.SetMonitor(0x14, 0x70);
  EXPECT_NEAR(on.CpuFanDutyPercent(*machine), 100.0 - 32.0 * 100 / 127, 1e-9);

  // Back to on/off mode with the output off.
  on.ports.SetMonitor(0x14, 0x80);
  on.ports.SetMonitor(0x13, 0x70);
  EXPECT_DOUBLE_EQ(on.CpuFanDutyPercent(*machine), 0.0);
}

TEST(IT87Monitor, DutyWritesChangeTheFanSpeed) {
  VirtualTime time;
  ChipOnBoard on(std::make_shared<sim::IT8712F>());
  auto machine = on.WithMachine();
  on.ports.SetMonitor(0x13, 0x73);
  on.ports.SetMonitor(0x15, 0x00);
  time.Run(30);
  EXPECT_EQ(on.ports.Monitor(0x0D), 0xFF);
  on.ports.SetMonitor(0x15, 0x7F);
  time.Run(6);
  // 4800 RPM at divisor 2: 140.6, within the tachometer noise.
  const int count = on.ports.Monitor(0x0D);
  EXPECT_GE(count, 139);
  EXPECT_LE(count, 142);
  // The system fan was left at full speed all along.
  EXPECT_NEAR(machine->Snapshot().fans[1].rpm, 2900, 1);
}

TEST(IT87Monitor, ResetRestoresPowerOnAndFirmwareSetup) {
  ChipOnBoard on(std::make_shared<sim::IT8712F>());
  on.chip->SetFirmwareSetup({{0x0B, 0x1A}, {0x15, 0x81}});
  on.ports.SetMonitor(0x0B, 0x00);
  on.ports.SetMonitor(0x15, 0x10);
  on.ports.SetMonitor(0x14, 0x00);
  on.board.ResetDevices();
  EXPECT_EQ(on.ports.Monitor(0x0B), 0x1A);
  EXPECT_EQ(on.ports.Monitor(0x15), 0x81);
  EXPECT_EQ(on.ports.Monitor(0x14), 0x87);
}

TEST(W83627HFMonitor, VendorAndChipIdentity) {
  ChipOnBoard on(std::make_shared<sim::W83627HF>());
  on.ports.SetMonitor(0x4E, 0x80);
  EXPECT_EQ(on.ports.Monitor(0x58), 0x21);
  EXPECT_EQ(on.ports.Monitor(0x4F), 0x5C);
  on.ports.SetMonitor(0x4E, 0x00);
  EXPECT_EQ(on.ports.Monitor(0x4F), 0xA3);
  EXPECT_EQ(on.ports.Monitor(0x58), 0x21);
  on.ports.SetMonitor(0x4E, 0x01);  // the chip ID lives in bank 0 only
  EXPECT_NE(on.ports.Monitor(0x58), 0x21);
}

TEST(W83627HFMonitor, BanksHoldTemperature2AndStandbyVoltages) {
  ChipOnBoard on(std::make_shared<sim::W83627HF>());
  on.chip->SetTemperature(1, 30.0);
  on.chip->SetTemperature(2, 45.5);
  on.ports.SetMonitor(0x4E, 0x01);
  EXPECT_EQ(on.ports.Monitor(0x50), 0x2D);  // 91 half degrees: 45 and a half in 0x51 bit 7
  EXPECT_EQ(on.ports.Monitor(0x51), 0x80);
  EXPECT_EQ(on.ports.Monitor(0x27), 0x1E);  // temperature 1 is in every bank
  on.chip->SetTemperature(2, -5.0);
  EXPECT_EQ(on.ports.Monitor(0x50), 0xFB);
  EXPECT_EQ(on.ports.Monitor(0x51), 0x00);

  on.ports.SetMonitor(0x4E, 0x05);
  EXPECT_EQ(on.ports.Monitor(0x50), 0xCE);  // 5VSB: 5 * 33/50 = 3.3 V -> 206
  EXPECT_EQ(on.ports.Monitor(0x51), 0xBF);  // battery 3.05 V -> 191
  on.ports.SetMonitor(0x4E, 0x00);
  EXPECT_EQ(on.ports.Monitor(0x50), 0x00);  // bank 0 has neither
}

TEST(W83627HFMonitor, VoltageCodesThroughTheBoardDividers) {
  const std::vector<VoltageCase> cases = {
      {sim::Rail::kPlus12V, 12.00, 0x24, 0xC5},    // 12 * 10/38 = 3.158 V -> 197
      {sim::Rail::kMinus12V, -12.00, 0x25, 0x23},  // (-12*56 + 3.6*232)/288 = 0.567 V -> 35
      {sim::Rail::kMinus5V, -5.00, 0x26, 0x36},    // (-5*56 + 3.6*120)/176 = 0.864 V -> 54
  };
  ChipOnBoard on(std::make_shared<sim::W83627HF>());
  for (const VoltageCase& c : cases) {
    on.chip->SetVoltage(c.rail, c.volts);
    EXPECT_EQ(on.ports.Monitor(c.reg), c.code) << "register 0x" << std::hex << int(c.reg);
  }
}

TEST(W83627HFMonitor, DivisorFromTwoBitsAndABank0Bit) {
  struct Case {
    std::uint8_t reg47, reg4b, reg5d;
    int channel;
    double rpm;
    std::uint8_t count;
  };
  const std::vector<Case> cases = {
      {0x50, 0x44, 0x00, 1, 5000, 0x87},  // power-on divisors 2
      {0x10, 0x44, 0x20, 1, 1000, 0x2A},  // index 1 + 4: divisor 32, 42.2 -> 42
      {0xC0, 0x44, 0x40, 2, 200, 0x35},   // index 3 + 4: divisor 128, 52.7 -> 53
      {0x50, 0x80, 0x00, 3, 3000, 0x71},  // index 2: divisor 4, 112.5 -> 113
      {0x50, 0x80, 0x60, 3, 3000, 0x71},  // the other fans' bits leave fan 3 alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fan " << c.channel << " 0x5D=" << int(c.reg5d));
    ChipOnBoard on(std::make_shared<sim::W83627HF>());
    on.chip->SetFanRpm(c.channel, c.rpm);
    on.ports.SetMonitor(0x4E, 0x00);
    on.ports.SetMonitor(0x47, c.reg47);
    on.ports.SetMonitor(0x4B, c.reg4b);
    on.ports.SetMonitor(0x5D, c.reg5d);
    on.ports.SetMonitor(0x4E, 0x05);  // the counts are read in any bank
    EXPECT_EQ(on.ports.Monitor(static_cast<std::uint8_t>(0x27 + c.channel)), c.count);
  }
}

TEST(W83627HFMonitor, DutyRegistersOfBank0DriveTheFans) {
  VirtualTime time;
  ChipOnBoard on(std::make_shared<sim::W83627HF>());
  auto machine = on.WithMachine();
  EXPECT_DOUBLE_EQ(on.CpuFanDutyPercent(*machine), 100.0);  // power-on 0xFF
  on.ports.SetMonitor(0x4E, 0x01);
  on.ports.SetMonitor(0x5A, 0x00);  // bank 1: not a duty register
  EXPECT_DOUBLE_EQ(on.CpuFanDutyPercent(*machine), 100.0);
  on.ports.SetMonitor(0x4E, 0x00);
  EXPECT_EQ(on.ports.Monitor(0x5A), 0xFF);
  on.ports.SetMonitor(0x5A, 0x80);
  on.ports.SetMonitor(0x5B, 0x33);
  EXPECT_EQ(on.ports.Monitor(0x5A), 0x80);
  const auto s = machine->Snapshot();
  EXPECT_NEAR(s.fans[0].dutyPercent, 128.0 * 100 / 255, 1e-9);
  EXPECT_NEAR(s.fans[1].dutyPercent, 20.0, 1e-9);
}

}  // namespace
}  // namespace corvane
