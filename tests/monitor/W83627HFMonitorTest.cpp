// The Winbond monitor against a scripted banked register file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hw/monitor/W83627HFIo.h"
#include "tests/monitor/ScriptedSuperIo.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::Line;
using testing::ScriptedSuperIo;
using testing::SimulatedChannel;
using testing::StubSettings;
using RegTouch = ScriptedSuperIo::RegisterTouch;
using Reads = std::vector<std::pair<int, int>>;  // (bank, register)

// Drives the Winbond monitor through a simulated channel into a scripted register file, then
// compares the returned values and, where order matters, the recorded register traffic. A test
// builds a Rig, presets registers directly in chip, which leaves no traffic, and calls monitor.
// Member order matters: chip attaches to the board owned by channel, and monitor is built from
// settings, so both must come later than what they use. Banks are switched on in the constructor,
// so 0x50-0x5F resolve through the low three bits of 0x4E.
struct Rig {
  explicit Rig(Line line = Line::kDriver)
      : channel(std::make_unique<sim::Board>("TST"), line),
        chip(ScriptedSuperIo::AttachTo(channel.board())),
        monitor(settings) {
    chip->winbondBanks = true;
  }
  StubSettings settings;
  SimulatedChannel channel;
  std::shared_ptr<ScriptedSuperIo> chip;
  W83627HFIo monitor;
};

TEST(W83627HF, ConstructionFields) {
  Rig rig;
  // Checked before any other call, so it proves that constructing the monitor touches no hardware.
  EXPECT_EQ(rig.channel.board().AccessCount(), 0u);
  EXPECT_EQ(rig.monitor.ChipName, "W83627HF");
  EXPECT_EQ(rig.monitor.ChipDescription, "Winbond Super I/O( including H/W Monitor )");
  EXPECT_EQ(rig.monitor.IndexPort, 0x295);
  EXPECT_EQ(rig.monitor.DataPort, 0x296);
  EXPECT_EQ(rig.monitor.MaxDuty, 255);
}

TEST(W83627HF, DetectChecksVendorAndChipOnTheMonitorPortsOnly) {
  struct Case {
    std::uint8_t high, low, chipId;
    bool present;
  };
  for (Line line : {Line::kDriver, Line::kDirect}) {
    // The last row swaps the two vendor bytes, which catches a Detect that reads them in the wrong
    // order.
    for (const Case& c : {Case{0x5C, 0xA3, 0x21, true}, Case{0x5C, 0xA3, 0x20, false},
                          Case{0xA3, 0x5C, 0x21, false}}) {
      SCOPED_TRACE(::testing::Message() << int{c.high} << "/" << int{c.low} << "/" << int{c.chipId});
      Rig rig(line);
      rig.chip->vendorHigh = c.high;
      rig.chip->vendorLow = c.low;
      rig.chip->banks[0][0x8] = c.chipId;  // 0x58 in bank 0
      // Starts in bank 5 with bit 7 clear, so Detect has to change both the bank and the vendor
      // byte selection.
      rig.chip->regs[0x4E] = 0x05;
      EXPECT_EQ(rig.monitor.Detect(), c.present);
      // The first write is logged with bank 5 because the device records a touch before applying
      // it. 0x80 selects bank 0 and the high vendor byte, 0x00 then the low one. The list is the
      // same for the failing rows, so Detect reads all three bytes whatever the first ones hold.
      EXPECT_EQ(rig.chip->registerTraffic, (std::vector<RegTouch>{{true, 5, 0x4E, 0x80},
                                                                   {false, 0, 0x58, c.chipId},
                                                                   {false, 0, 0x4F, c.high},
                                                                   {true, 0, 0x4E, 0x00},
                                                                   {false, 0, 0x4F, c.low}}));
      EXPECT_TRUE(rig.chip->configTraffic.empty());
    }
  }
}

TEST(W83627HF, Temperatures) {
  struct Case {
    std::uint8_t t1, t2, t2half;
    double c1, c2;
  };
  // The sensors treat bytes with the top bit set differently: 0x80 on sensor 1 is expected as
  // -1.0, while 0xFF on sensor 2 is expected as 0.0.
  for (const Case& c : {Case{0x2D, 0x2D, 0x80, 45.0, 45.0}, Case{0x80, 0xFF, 0x80, -1.0, 0.0},
                        Case{0x7F, 0x7F, 0x00, 127.0, 127.0}}) {
    Rig rig;
    rig.chip->regs[0x27] = c.t1;
    rig.chip->banks[1][0x0] = c.t2;  // 0x50
    rig.chip->banks[1][0x1] = c.t2half;
    // A read that skips the bank switch would return 17 degrees and fail.
    rig.chip->banks[0][0x0] = 0x11;  // what bank 0 shows at the same address
    double t1 = 99, t2 = 99, t3 = 99;
    EXPECT_TRUE(rig.monitor.ReadTemperature1(t1));
    EXPECT_TRUE(rig.monitor.ReadTemperature2(t2));
    EXPECT_FALSE(rig.monitor.ReadTemperature3(t3));
    EXPECT_EQ(t1, c.c1);
    EXPECT_EQ(t2, c.c2);
    // The refused reading must leave the caller's variable as it was.
    EXPECT_EQ(t3, 99);
  }
}

TEST(W83627HF, FanSpeedsFromThreeDivisorBits) {
  using Read = bool (ISAHwMonitorIo::*)(int&);
  struct Case {
    Read read;
    std::uint8_t countReg, count, reg47, reg4B, reg5D;
    int rpm;
  };
  // No row computes this speed, so finding it afterwards means the output was not written.
  constexpr int kUnchanged = 4321;
  const Read fan1 = &ISAHwMonitorIo::ReadFanRpm1, fan2 = &ISAHwMonitorIo::ReadFanRpm2,
             fan3 = &ISAHwMonitorIo::ReadFanRpm3;
  // The first row is 1350000 / 135 / 32 = 312.5, truncated to 312. The row with 0xFF in 0x47 shows
  // that fan 3 takes its low bits from 0x4B alone. Count 255 is a stopped fan and reads 0, while
  // count 0 leaves the output alone.
  for (const Case& c : {Case{fan1, 0x28, 135, 0x10, 0x00, 0x20, 312},  // index 5: divisor 32
                        Case{fan1, 0x28, 135, 0x10, 0x00, 0x00, 5000},
                        Case{fan2, 0x29, 135, 0x80, 0x00, 0x00, 2500},
                        Case{fan2, 0x29, 135, 0x80, 0x00, 0x40, 156},  // index 6: divisor 64
                        Case{fan3, 0x2A, 135, 0x00, 0xC0, 0x80, 78},   // index 7: divisor 128
                        Case{fan3, 0x2A, 135, 0xFF, 0x00, 0x7F, 10000},
                        Case{fan1, 0x28, 255, 0x10, 0x00, 0x20, 0},
                        Case{fan1, 0x28, 0, 0x10, 0x00, 0x20, kUnchanged}}) {
    SCOPED_TRACE(::testing::Message() << "reg " << int{c.countReg} << " count " << int{c.count});
    Rig rig;
    // The counts of the other fans are set to 1, so reading the wrong count register gives a speed
    // far from the expected one.
    for (int reg : {0x28, 0x29, 0x2A}) rig.chip->regs[reg] = 1;
    rig.chip->regs[c.countReg] = c.count;
    rig.chip->regs[0x47] = c.reg47;
    rig.chip->regs[0x4B] = c.reg4B;
    rig.chip->banks[0][0xD] = c.reg5D;
    int rpm = kUnchanged;
    // True is expected for count 0 as well, so a true result alone does not mean that rpm was
    // written.
    EXPECT_TRUE((rig.monitor.*c.read)(rpm));
    EXPECT_EQ(rpm, c.rpm);
  }
}

TEST(W83627HF, Voltages) {
  using Read = bool (ISAHwMonitorIo::*)(double&);
  struct Case {
    const char* name;
    Read read;
    // Bank -1 marks a register below 0x50, which is the same in every bank.
    int bank, reg;
    std::uint8_t raw;
    double volts;
  };
  // +12V is 188 * 0.016 = 3.008 V at the pin, scaled by 3.8 to 11.4304 and rounded to 11.43. The
  // negative rails use raw 0, where the offset in their formula shows most clearly.
  for (const Case& c : {Case{"Vcore", &ISAHwMonitorIo::ReadVcore, -1, 0x20, 112, 1.79},
                        Case{"+5V", &ISAHwMonitorIo::ReadPlus5V, -1, 0x23, 188, 5.05},
                        Case{"+12V", &ISAHwMonitorIo::ReadPlus12V, -1, 0x24, 188, 11.43},
                        Case{"-12V", &ISAHwMonitorIo::ReadMinus12V, -1, 0x25, 0, -14.91},
                        Case{"-5V", &ISAHwMonitorIo::ReadMinus5V, -1, 0x26, 0, -7.71},
                        Case{"5VSB", &ISAHwMonitorIo::ReadStandby5V, 5, 0x50, 200, 4.85},
                        Case{"Vbat", &ISAHwMonitorIo::ReadVbat, 5, 0x51, 190, 3.04}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (int reg = 0x20; reg <= 0x26; ++reg) rig.chip->regs[reg] = 0x11;
    // Fills both supply registers in all banks with a decoy, so a read from the wrong bank gives a
    // wrong voltage.
    for (auto& bank : rig.chip->banks) bank[0x0] = bank[0x1] = 0x11;
    if (c.bank < 0) rig.chip->regs[c.reg] = c.raw;
    else rig.chip->banks[c.bank][c.reg - 0x50] = c.raw;
    double volts = 99;
    EXPECT_TRUE((rig.monitor.*c.read)(volts));
    EXPECT_EQ(volts, c.volts);
  }
}

TEST(W83627HF, NegativeRailWithoutResistorsIsThePlainReading) {
  Rig rig;
  // Changed after construction, so the monitor must look the divider up when it reads. With no
  // resistors 100 * 0.016 = 1.6 V comes back without scaling or offset.
  rig.monitor.Dividers[hwmon::kMinus12V] = {0, 0};
  rig.chip->regs[0x25] = 100;
  double volts = 99;
  EXPECT_TRUE(rig.monitor.ReadMinus12V(volts));
  EXPECT_EQ(volts, 1.6);
}

TEST(W83627HF, BankIsLeftAtFiveAndTheNextFanReadSelectsBankZero) {
  Rig rig;
  rig.chip->regs[0x4E] = 0x80;  // bits 3-7 are kept across bank changes
  rig.chip->banks[5][0x0] = 200;
  rig.chip->regs[0x28] = 135;
  rig.chip->regs[0x47] = 0x10;
  rig.chip->banks[0][0xD] = 0x20;  // bit 5: divisor index 5
  // A fan read left in bank 5 would miss the high divisor bit, use index 1 and report 5000 rpm
  // instead of 312.
  rig.chip->banks[5][0xD] = 0x00;

  double volts = 0;
  ASSERT_TRUE(rig.monitor.ReadStandby5V(volts));
  EXPECT_EQ(volts, 4.85);
  // 0x80 | 5: the monitor does not put the former bank back, so later code may not assume which
  // bank is selected.
  EXPECT_EQ(rig.chip->regs[0x4E], 0x85);

  // Drops the voltage read's traffic so that front() below belongs to the fan read.
  rig.chip->registerTraffic.clear();
  int rpm = 0;
  ASSERT_TRUE(rig.monitor.ReadFanRpm1(rpm));
  EXPECT_EQ(rpm, 312);
  EXPECT_EQ(rig.chip->Writes().front(), (RegTouch{true, 5, 0x4E, 0x80}));
  const Reads reads = rig.chip->ReadsWithBank();
  EXPECT_EQ(reads.front(), (std::pair<int, int>{5, 0x28}));  // the count needs no bank
  EXPECT_EQ(reads.back(), (std::pair<int, int>{0, 0x5D}));
  EXPECT_EQ(rig.chip->regs[0x4E], 0x80);
}

TEST(W83627HF, FanDutiesInBankZero) {
  Rig rig;
  // Bank 1 is selected and holds 0x11 at 0x5A, so the duties come out right only after a switch to
  // bank 0.
  rig.chip->regs[0x4E] = 0x01;
  rig.chip->banks[0][0xA] = 0xC8;
  rig.chip->banks[0][0xB] = 0x40;
  rig.chip->banks[1][0xA] = 0x11;
  int d1 = -1, d2 = -1, d3 = -1;
  EXPECT_TRUE(rig.monitor.GetFanDuty1(d1));
  EXPECT_TRUE(rig.monitor.GetFanDuty2(d2));
  // The third output reports success with duty 0 rather than failure.
  EXPECT_TRUE(rig.monitor.GetFanDuty3(d3));
  EXPECT_EQ(d1, 200);
  EXPECT_EQ(d2, 64);
  EXPECT_EQ(d3, 0);

  rig.chip->regs[0x4E] = 0x05;
  rig.chip->registerTraffic.clear();
  EXPECT_TRUE(rig.monitor.SetFanDuty2(0x90));
  EXPECT_TRUE(rig.monitor.SetFanDuty3(0x20));
  // Two writes in all: the bank switch and fan 2's duty. SetFanDuty3 returns true but writes
  // nothing.
  EXPECT_EQ(rig.chip->Writes(), (std::vector<RegTouch>{{true, 5, 0x4E, 0x00}, {true, 0, 0x5B, 0x90}}));
}

TEST(W83627HF, EnableChangesNothingAndRestoreDrivesBothOutputsToFull) {
  Rig rig;
  rig.monitor.EnableFanControl();
  EXPECT_TRUE(rig.chip->registerTraffic.empty());
  rig.chip->banks[0][0xA] = 0x30;
  rig.chip->banks[0][0xB] = 0x30;
  rig.monitor.RestoreFanControl();
  EXPECT_EQ(rig.chip->banks[0][0xA], 0xFF);
  EXPECT_EQ(rig.chip->banks[0][0xB], 0xFF);
  // Restoring may write only the bank register and the two duty registers, so a write added
  // elsewhere fails here.
  for (const RegTouch& t : rig.chip->Writes()) EXPECT_TRUE(t.reg == 0x4E || t.reg == 0x5A || t.reg == 0x5B);
}

}  // namespace
}  // namespace corvane
