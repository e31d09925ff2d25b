// The GPIO overvoltage classes against the simulated GPIO blocks of the SiS
// 962 (PLK) and ICH5 (QRS) reference boards, whose pins steer the simulated
// voltage regulators.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "hw/channel/Clock.h"
#include "hw/gpio/ChipsetGpioVoltIo.h"
#include "hw/monitor/W83627HFIo.h"
#include "sim/ReferenceBoards.h"
#include "sim/chipset/VoltageRegulators.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::SimulatedChannel;
using D = sim::PortAccess::Direction;

// Settings held in memory under exact keys. A missing key yields the caller's default from ReadInt
// and an empty string from ReadString. The default covers an absent key alone: atoi turns text
// that is no number into 0.
class TextSettings final : public BoardSettings {
 public:
  TextSettings(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}
  int ReadInt(std::string_view key, int defaultValue) const override {
    const auto found = values_.find(std::string(key));
    return found == values_.end() ? defaultValue : std::atoi(found->second.c_str());
  }
  std::string ReadString(std::string_view key) const override {
    const auto found = values_.find(std::string(key));
    return found == values_.end() ? std::string() : found->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// Position in a list is the step number. Step 2 therefore means 15 percent over nominal for Vcore
// and 2.7 V for Vdimm.
const TextSettings kBothEnabled{{"GPIOOverVcore", "1"},
                                {"GPIOOverVdimm", "1"},
                                {"GPIOOverVcoreList", "0,10,15,20"},
                                {"GPIOOverVdimmList", "2.5,2.6,2.7,2.8"}};

// The GPIO blocks' I/O bases on the two boards.
constexpr std::uint16_t kPlkGpio = 0x1000;
constexpr std::uint16_t kQrsGpio = 0x0480;

enum class Chip { kSiS962, kICH5 };

struct Rig {
  explicit Rig(Chip chip, const BoardSettings& settings = kBothEnabled, VcoreReader reader = {})
      : channel(sim::MakeReferenceBoard(chip == Chip::kSiS962 ? "PLK" : "QRS")),
        base(chip == Chip::kSiS962 ? kPlkGpio : kQrsGpio) {
    if (chip == Chip::kSiS962)
      gpio = std::make_unique<SIS962GpioVoltIo>(settings, std::move(reader));
    else
      gpio = std::make_unique<ICH5GpioVoltIo>(settings, std::move(reader));
  }
  sim::Board& board() { return channel.board(); }
  std::uint8_t Reg(std::uint8_t offset) { return board().InByte(static_cast<std::uint16_t>(base + offset)); }
  void SetReg(std::uint8_t offset, std::uint8_t value) {
    board().OutByte(static_cast<std::uint16_t>(base + offset), value);
  }
  sim::VoltageRegulators& regulators() { return *board().GetRegulators(); }
  // Port writes since tracing began.
  std::vector<sim::PortAccess> Writes() {
    std::vector<sim::PortAccess> writes;
    // Reading a PCI configuration register starts with writing its address to the address port.
    // That write changes no pin, so it is left out; otherwise a Detect that merely looks for its
    // chip would count as writing.
    for (const sim::PortAccess& a : board().Trace())
      if (a.direction == D::kOut && a.port != kPciConfigAddressPort) writes.push_back(a);
    return writes;
  }

  // Declared before gpio, so it is built first and destroyed last. gpio is created in the
  // constructor body, where a supplied reader may already be called, and by then the channel is
  // up.
  SimulatedChannel channel;
  std::uint16_t base;
  std::unique_ptr<GpioVoltIo> gpio;
};

TEST(GpioVoltDetect, IdentityAndTheStepsTheFirmwareLeft) {
  {
    Rig rig(Chip::kSiS962);
    rig.SetReg(0x69, 0xB1);
    rig.SetReg(0x65, 0x66);  // Vcore step 3 (bits 1-2), Vdimm bit 1 (bit 6, enabled by bit 5)
    // Bit 7 of 0x64 is the low bit of the Vdimm step. Clear here, with bit 6 of 0x65 set, it gives
    // 0 + 2 = 2.
    rig.SetReg(0x64, 0x00);
    ASSERT_TRUE(rig.gpio->Detect());
    EXPECT_EQ(rig.gpio->SavedVcoreStep, 3);
    EXPECT_EQ(rig.gpio->SavedVdimmStep, 2);
    EXPECT_EQ(rig.gpio->ChipName, "SiS 962/3");
    EXPECT_EQ(rig.gpio->ChipDescription, "SiS 962/3 GPIO Overvoltage Controller.");
    EXPECT_EQ(rig.gpio->GpioRegs, (std::vector<std::int32_t>{0x64, 0x65}));
    EXPECT_FALSE(ICH5GpioVoltIo(kBothEnabled).Detect());
  }
  {
    Rig rig(Chip::kICH5);
    rig.SetReg(0x0E, 0x28);  // Vcore bit 0 (bit 5), Vdimm step 1 (bit 3)
    // Vcore is split over two registers on this chip: bit 5 of 0x0E counts 1 and bit 0 of 0x38
    // counts 2, so both set make step 3.
    rig.SetReg(0x38, 0x01);  // Vcore bit 1
    ASSERT_TRUE(rig.gpio->Detect());
    EXPECT_EQ(rig.gpio->SavedVcoreStep, 3);
    EXPECT_EQ(rig.gpio->SavedVdimmStep, 1);
    EXPECT_EQ(rig.gpio->ChipName, "Intel ICH5");
    EXPECT_EQ(rig.gpio->GpioRegs, (std::vector<std::int32_t>{0x0E, 0x38}));
    rig.board().SetTracing(true);
    EXPECT_FALSE(SIS962GpioVoltIo(kBothEnabled).Detect());
    EXPECT_TRUE(rig.Writes().empty());
  }
}

TEST(GpioVoltSiS, VcoreWriteUnlocksFirstAndKeepsTheOtherBits) {
  Rig rig(Chip::kSiS962);
  rig.SetReg(0x65, 0x99);  // bits 7, 4, 3, 0; the Vcore pins read step 0
  rig.board().SetTracing(true);
  rig.gpio->ApplyVcoreStep(2);
  const auto writes = rig.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], (sim::PortAccess{D::kOut, 1, 0x1069, 0xB1}));
  // Step 2 shifted to bits 1-2 is 0x04. Those bits were clear in 0x99, so the result is 0x99 |
  // 0x04 = 0x9D.
  EXPECT_EQ(writes[1], (sim::PortAccess{D::kOut, 1, 0x1065, 0x9D}));
  EXPECT_EQ(rig.regulators().VcoreStep(), 2);
  // 15 % over the Athlon's 1.50 V: 1.725 V, 108 counts of 16 mV (1.728 V), shown with two decimals.
  W83627HFIo monitor(kBothEnabled);
  ASSERT_TRUE(monitor.Detect());
  double volts = 0.0;
  ASSERT_TRUE(monitor.ReadVcore(volts));
  EXPECT_DOUBLE_EQ(volts, 1.73);
}

TEST(GpioVoltSiS, VdimmHighPinSetsItsEnableAndLeavesItSet) {
  Rig rig(Chip::kSiS962);
  rig.SetReg(0x64, 0x81);
  rig.SetReg(0x65, 0x00);
  rig.gpio->ApplyVdimmStep(2);  // list 2.5, 2.6, 2.7, 2.8: 2.7 V is step 2
  EXPECT_EQ(rig.Reg(0x64), 0x01);
  // 0x60 is the high pin, bit 6, together with bit 5, its enable. Going back to step 0 below
  // clears bit 6 alone, which leaves 0x20.
  EXPECT_EQ(rig.Reg(0x65), 0x60);
  EXPECT_EQ(rig.regulators().VdimmStep(), 2);
  EXPECT_EQ(rig.gpio->GetVdimm(), 2.7);
  rig.gpio->ApplyVdimmStep(0);
  EXPECT_EQ(rig.Reg(0x65), 0x20);
  EXPECT_EQ(rig.regulators().VdimmStep(), 0);
  // The memory voltage reaches the monitor's Vin1.
  rig.gpio->ApplyVdimmStep(3);
  W83627HFIo monitor(kBothEnabled);
  ASSERT_TRUE(monitor.Detect());
  double volts = 0.0;
  ASSERT_TRUE(monitor.ReadVin1(volts));
  EXPECT_DOUBLE_EQ(volts, 2.8);
}

TEST(GpioVoltIch5, VdimmStepOverAllOnes) {
  Rig rig(Chip::kICH5);
  rig.SetReg(0x0E, 0xFF);
  rig.gpio->ApplyVdimmStep(1);
  // Bits 3-4 hold the step, so step 1 needs bit 3 set and bit 4 cleared: (0xFF & ~0x18) | 0x08 =
  // 0xEF. Starting from all ones shows that old step bits are cleared, not just ORed over.
  EXPECT_EQ(rig.Reg(0x0E), 0xEF);
  EXPECT_EQ(rig.regulators().VdimmStep(), 1);
  EXPECT_EQ(rig.regulators().VcoreStep(), 1);  // bit 5 still set, 0x38 clear
}

TEST(GpioVoltSetVdimm, FirstEqualEntryElseStepThree) {
  const TextSettings settings{{"GPIOOverVdimm", "1"}, {"GPIOOverVdimmList", "2.5,2.6,2.6,2.7"}};
  struct Case {
    double volts;
    int step;
  };
  // 2.6 stands at steps 1 and 2 and the lower one wins. 2.65 and 0.0 equal no entry and end at
  // step 3, with no search for the nearest voltage; 2.7 gets there by a true match.
  for (const Case c : {Case{2.6, 1}, Case{2.5, 0}, Case{2.7, 3}, Case{2.65, 3}, Case{0.0, 3}}) {
    Rig rig(Chip::kICH5, settings);
    rig.gpio->SetVdimm(c.volts);
    EXPECT_EQ(rig.regulators().VdimmStep(), c.step) << c.volts;
    EXPECT_EQ(rig.Reg(0x0E), c.step * 8) << c.volts;
  }
}

TEST(GpioVoltNominal, MeasuredVcoreWithoutTheStepsShare) {
  // 1.65 V measured at step 1 of 0, 10, 15, 20 % is 1.5 V.
  Rig exact(Chip::kICH5, kBothEnabled, [](double& volts) {
    volts = 1.65;
    return true;
  });
  // Bit 5 alone selects step 1. The object was built before this write, so GetNominalVcore has to
  // go by the pins as they are now; at step 0 the result would be 1.65.
  exact.SetReg(0x0E, 0x20);
  EXPECT_EQ(exact.gpio->GetNominalVcore(), 1.5);
  // On the simulated board, through its monitor: the Athlon's 1.50 V raised 10 %.
  Rig plk(Chip::kSiS962);
  plk.gpio->ApplyVcoreStep(1);
  W83627HFIo monitor(kBothEnabled);
  // The monitor has to be detected before the next object is built, because that constructor
  // already calls the reader. The reader holds the monitor by reference, so the monitor must also
  // outlive it.
  ASSERT_TRUE(monitor.Detect());
  SIS962GpioVoltIo measured(kBothEnabled, [&](double& volts) { return monitor.ReadVcore(volts); });
  EXPECT_EQ(measured.GetNominalVcore(), 1.5);  // 1.65 V read / 1.1
  EXPECT_EQ(measured.NominalVcore, 1.5);       // measured by the constructor too
}

TEST(GpioVoltMeasure, SettlesOnTheProgramClockThenReads) {
  VirtualClock clock;
  SetCurrentClock(&clock);
  for (const auto& [chip, settleMs] : {std::pair{Chip::kSiS962, 2000}, std::pair{Chip::kICH5, 3000}}) {
    Rig rig(chip, kBothEnabled, [](double& volts) {
      volts = 1.6;
      return true;
    });
    // Taken after the Rig exists, so time its constructor may spend on the reader is not counted
    // and the difference is the settling time of one MeasureVcore call.
    const auto before = clock.NowMs();
    EXPECT_EQ(rig.gpio->MeasureVcore(), 1.6);
    EXPECT_EQ(clock.NowMs() - before, settleMs);
  }
  // The clock is a local variable; leaving it installed would give later tests a dangling pointer.
  SetCurrentClock(nullptr);
}

TEST(GpioVoltDisabled, VcoreOffTouchesNoPinAndDoesNotWait) {
  VirtualClock clock;
  SetCurrentClock(&clock);
  const TextSettings settings{{"GPIOOverVcore", "0"}, {"GPIOOverVdimm", "1"}, {"GPIOOverVdimmList", "2.5,2.6"}};
  for (Chip chip : {Chip::kSiS962, Chip::kICH5}) {
    Rig rig(chip, settings, [](double& volts) {
      volts = 1.6;
      return true;
    });
    ASSERT_TRUE(rig.gpio->Detect());
    rig.board().SetTracing(true);
    rig.gpio->SetVcoreStep(2);
    rig.gpio->ApplyVcoreStep(3);
    rig.gpio->RestoreVcore();
    EXPECT_TRUE(rig.Writes().empty());
    const auto before = clock.NowMs();
    // 0.0 stands for no value: the reader would report 1.6 V, but with Vcore off that result is
    // not used.
    EXPECT_EQ(rig.gpio->GetNominalVcore(), 0.0);
    EXPECT_EQ(rig.gpio->MeasureVcore(), 0.0);
    EXPECT_EQ(clock.NowMs(), before);
    EXPECT_EQ(rig.gpio->NominalVcore, 0.0);
    // The Vdimm control still works; a short list leaves steps 2 and 3 at 0 V.
    EXPECT_EQ(rig.gpio->StepValues, (std::array<double, 8>{0, 0, 0, 0, 2.5, 2.6, 0, 0}));
    rig.gpio->ApplyVdimmStep(1);
    EXPECT_EQ(rig.regulators().VdimmStep(), 1);
  }
  SetCurrentClock(nullptr);
}

TEST(GpioVoltSteps, OutOfRangeStepsAreRefusedBeforeAnyPin) {
  for (Chip chip : {Chip::kSiS962, Chip::kICH5}) {
    Rig rig(chip);
    rig.board().SetTracing(true);
    // Valid steps are 0 to 3. 4 is the first one past the end, and 7 would turn into step 3 if it
    // were merely masked to two bits. On SiS the unlock write must not happen either.
    for (int step : {-1, 4, 7, -100000}) {
      rig.gpio->SetVcoreStep(step);
      rig.gpio->ApplyVcoreStep(step);
      rig.gpio->ApplyVdimmStep(step);
    }
    EXPECT_TRUE(rig.Writes().empty());
  }
}

TEST(GpioVoltLists, FirstFourNumbersAndZeroForTheRest) {
  struct Case {
    const char* text;
    std::array<double, 4> values;
  };
  // An item keeps its place even when it is unreadable: in "x,1.5,,3" the x and the empty item
  // become 0 and the 3 stays at step 3. Items after the fourth are dropped, 1e400 does not fit a
  // double and becomes 0, and a negative number passes as it is.
  for (const Case& c : {Case{"0,10,15,20", {0, 10, 15, 20}}, Case{"2.5, 2.6 ,2.7", {2.5, 2.6, 2.7, 0}},
                        Case{"1,2,3,4,5,6", {1, 2, 3, 4}}, Case{"", {0, 0, 0, 0}},
                        Case{"x,1.5,,3", {0, 1.5, 0, 3}}, Case{"1e400,-2", {0, -2, 0, 0}}}) {
    EXPECT_EQ(ParseStepList(c.text), c.values) << c.text;
  }
}

// Replays the port writes of one step change on the two registers that carry
// the step, from their values before it, and checks that no state between the
// writes selects a step above both the old and the new one.
struct TwoRegisterStep {
  const char* name;
  Chip chip;
  std::uint8_t lowReg, lowMask, highReg, highMask;
  std::uint8_t lowInit, highInit;  // other bits set, to see them kept
};

TEST(GpioVoltOrdering, StepsOnTwoRegistersNeverPassAboveBothEnds) {
  for (const TwoRegisterStep& t :
       {TwoRegisterStep{"ICH5 Vcore", Chip::kICH5, 0x0E, 0x20, 0x38, 0x01, 0x5A, 0xA4},
        TwoRegisterStep{"SiS Vdimm", Chip::kSiS962, 0x64, 0x80, 0x65, 0x40, 0x15, 0x09}}) {
    const bool vcore = t.chip == Chip::kICH5;
    for (int from = 0; from < 4; ++from) {
      for (int to = 0; to < 4; ++to) {
        SCOPED_TRACE(std::string(t.name) + " " + std::to_string(from) + " -> " + std::to_string(to));
        Rig rig(t.chip);
        rig.SetReg(t.lowReg, t.lowInit);
        rig.SetReg(t.highReg, t.highInit);
        if (vcore) rig.gpio->ApplyVcoreStep(from); else rig.gpio->ApplyVdimmStep(from);
        std::uint8_t low = rig.Reg(t.lowReg), high = rig.Reg(t.highReg);
        rig.board().SetTracing(true);
        if (vcore) rig.gpio->ApplyVcoreStep(to); else rig.gpio->ApplyVdimmStep(to);
        for (const sim::PortAccess& w : rig.Writes()) {
          if (w.port == rig.base + t.lowReg) low = static_cast<std::uint8_t>(w.value);
          if (w.port == rig.base + t.highReg) high = static_cast<std::uint8_t>(w.value);
          // Pins going off have to be written before pins going on. From 1 to 2 that order passes
          // 0 and ends at 2; setting the high pin first would pass 1 + 2 = 3, above both ends. A
          // dip below both ends is allowed.
          const int step = ((low & t.lowMask) ? 1 : 0) + ((high & t.highMask) ? 2 : 0);
          EXPECT_LE(step, std::max(from, to));
        }
        const int finalStep = vcore ? rig.regulators().VcoreStep() : rig.regulators().VdimmStep();
        EXPECT_EQ(finalStep, to);
        // The final registers: the pins set as the step says, every other bit as it was.
        const auto pin = [](std::uint8_t init, std::uint8_t mask, bool set) {
          return static_cast<std::uint8_t>(set ? init | mask : init & ~mask);
        };
        EXPECT_EQ(rig.Reg(t.lowReg), pin(t.lowInit, t.lowMask, to & 1));
        // Example for SiS from 2 to 1: 0x65 starts at 0x09, the first change adds bits 5 and 6,
        // the second clears bit 6, leaving 0x29. From 0 to 1 the enable is not set and 0x09
        // remains.
        const std::uint8_t enable = !vcore && from >= 2 ? 0x20 : 0x00;  // SiS bit 5 stays once set
        const std::uint8_t highEnable = !vcore && to >= 2 ? 0x20 : enable;
        EXPECT_EQ(rig.Reg(t.highReg), pin(t.highInit | highEnable, t.highMask, to & 2));
      }
    }
  }
}

TEST(GpioVoltRestore, SavedStepsComeBack) {
  for (Chip chip : {Chip::kSiS962, Chip::kICH5}) {
    Rig rig(chip);
    rig.gpio->ApplyVcoreStep(1);
    rig.gpio->ApplyVdimmStep(2);
    // Detect records the steps to go back to, so it runs after steps 1 and 2 are set and before
    // they are changed to 3 and 0.
    ASSERT_TRUE(rig.gpio->Detect());
    rig.gpio->ApplyVcoreStep(3);
    rig.gpio->ApplyVdimmStep(0);
    rig.gpio->RestoreVcore();
    rig.gpio->RestoreVdimm();
    EXPECT_EQ(rig.regulators().VcoreStep(), 1);
    EXPECT_EQ(rig.regulators().VdimmStep(), 2);
  }
}

// The mode buttons and the protection thread both rewrite register 0x0E on
// ICH5 (Vcore bit 5, Vdimm bits 3-4): neither may lose the other's pins.
TEST(GpioVoltConcurrency, TwoThreadsKeepEachOthersPins) {
  Rig rig(Chip::kICH5);
  constexpr int kRounds = 200;
  std::thread vcore([&] {
    // Steps 0 and 1 differ only in bit 5 of 0x0E, the register the Vdimm thread rewrites too. An
    // unguarded read, change and write here could put back old Vdimm bits.
    for (int i = 0; i < kRounds; ++i) rig.gpio->ApplyVcoreStep(i % 2);
  });
  std::thread vdimm([&] {
    for (int i = 0; i < kRounds; ++i) rig.gpio->ApplyVdimmStep(i % 4);
  });
  vcore.join();
  vdimm.join();
  // The last round has i = 199: 199 % 2 = 1 and 199 % 4 = 3. The pins are read after both joins,
  // so no write is still under way.
  EXPECT_EQ(rig.regulators().VcoreStep(), (kRounds - 1) % 2);
  EXPECT_EQ(rig.regulators().VdimmStep(), (kRounds - 1) % 4);
}

}  // namespace
}  // namespace corvane
