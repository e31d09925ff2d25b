// Clock generators against a scripted register file: the worked examples, the
// detection rules, the member differences, and the mends (short reads write
// nothing, counters never wrap, nominal FSB by the nearest bus class and fixed
// before the program programs the PLL, no bus below 60 MHz).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "hw/clockgen/CypressClockGen.h"
#include "hw/clockgen/ICSClockGen.h"
#include "sim/Board.h"
#include "tests/clockgen/ScriptedClockChip.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::ScriptedClockChip;
using Kind = ScriptedClockChip::Transfer::Kind;

class StubNorthBridge final : public PciMchIo {
 public:
  explicit StubNorthBridge(bool k7) { IsK7Chipset = k7; }
  bool Detect() override { return true; }
  double GetMemoryClockMhz(double fsbMhz) override { return fsbMhz; }
};

class ClockGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentClock(&clock_);
    BusLock = std::make_unique<BusSemaphore>();
    SmbusHostChipset = smbus_host::kIntelIch5;
  }
  void TearDown() override {
    BusLock.reset();
    SmbusHostChipset = 0;
    SetCurrentClock(nullptr);
  }

  // A chip of class Chip on fresh scripted registers (chip_), on a board with a
  // P4 or K7 north bridge. The test keeps every chip it made.
  template <class Chip>
  Chip* Make(bool k7 = false, std::string boardCode = "TST", bool withNorthBridge = true) {
    northBridges_.push_back(std::make_unique<StubNorthBridge>(k7));
    auto host = std::make_unique<ScriptedClockChip>();
    chip_ = host.get();
    chip_->regs = regs_;
    auto chip = std::make_unique<Chip>(
        ClockGenBoard{withNorthBridge ? northBridges_.back().get() : nullptr, boardCode}, std::move(host));
    Chip* made = chip.get();
    made_.push_back(std::move(chip));
    return made;
  }

  VirtualClock clock_;
  std::array<int, 32> regs_{};
  std::vector<std::unique_ptr<StubNorthBridge>> northBridges_;
  std::vector<std::unique_ptr<I2cClockGenIo>> made_;
  ScriptedClockChip* chip_ = nullptr;
};

// --- ICS ---

TEST_F(ClockGenTest, IcsWorkedExampleKeepsTheRestOfRegister11) {
  regs_[11] = 0x8C;  // M = 12, N bit 8 set
  regs_[12] = 0x10;
  auto ics = Make<ICS950218Io>();
  EXPECT_EQ(ics->ComputePllN(133.3), 253u);
  ics->SetFsbMhz(133.3);
  EXPECT_EQ(chip_->regs[11], 0x0C);
  EXPECT_EQ(chip_->regs[12], 0xFD);
  EXPECT_DOUBLE_EQ(ics->GetFsbMhz(), 133.5);
}

TEST_F(ClockGenTest, IcsZeroPllGives28Point6) {
  auto ics = Make<ICS950905Io>();
  EXPECT_DOUBLE_EQ(ics->GetFsbMhz(), 28.6);
}

TEST_F(ClockGenTest, IcsDetectionRules) {
  struct Case {
    const char* what;
    int r6, r7, r8;
    std::int16_t host;
    bool k7;
    bool detects;
  };
  const Case cases[] = {
      {"950905 r7 FF, r8 08", 0, 0xFF, 0x08, smbus_host::kViaVt8235, false, false},
      {"950905 r7 FF, r8 0F", 0, 0xFF, 0x0F, smbus_host::kViaVt8235, false, true},
      {"950905 on an Intel host", 0, 0xFF, 0x0F, smbus_host::kIntelIch5, false, false},
      {"950905 on a K7 board", 0, 0xFF, 0x0F, smbus_host::kViaVt8235, true, false},
  };
  for (const Case& c : cases) {
    regs_[6] = c.r6;
    regs_[7] = c.r7;
    regs_[8] = c.r8;
    SmbusHostChipset = c.host;
    auto ics = Make<ICS950905Io>(c.k7);
    EXPECT_EQ(ics->Detect(), c.detects) << c.what;
    if (c.detects) {
      EXPECT_EQ(chip_->regs[8], 23) << c.what;
    } else {
      EXPECT_TRUE(chip_->Writes().empty()) << c.what;
    }
  }
}

TEST_F(ClockGenTest, Ics950218NeedsItsIdAndAP4NorthBridge) {
  regs_[7] = 0x28;
  regs_[8] = 0x0F;
  EXPECT_TRUE(Make<ICS950218Io>()->Detect());
  EXPECT_EQ(chip_->regs[8], 23);
  EXPECT_FALSE(Make<ICS950218Io>(true)->Detect());
  EXPECT_TRUE(chip_->Writes().empty());
  EXPECT_FALSE(Make<ICS950218Io>(false, "TST", false)->Detect());
  EXPECT_TRUE(chip_->Writes().empty());
  regs_[7] = 0x27;
  EXPECT_FALSE(Make<ICS950218Io>()->Detect());
  EXPECT_TRUE(chip_->Writes().empty());
}

TEST_F(ClockGenTest, HostsWithoutAClockGenControllerRefuseWithoutBusTraffic) {
  for (std::int16_t code : {smbus_host::kNvidia0064, smbus_host::kNvidia00D4}) {
    testing::SimulatedChannel channel(std::make_unique<sim::Board>("TST"));
    SmbusHostChipset = code;  // as DetectSmbusHost found it
    StubNorthBridge northBridge(false);
    ICS950218Io ics(ClockGenBoard{&northBridge, "TST"});
    CYPCY28405Io cypress(ClockGenBoard{&northBridge, "TST"});
    EXPECT_EQ(ics.SmbusHost, nullptr);
    EXPECT_FALSE(ics.Detect());
    EXPECT_FALSE(cypress.Detect());
    EXPECT_TRUE(channel.requests()->sent.empty()) << code;
  }
}

TEST_F(ClockGenTest, Ics94228PllLayout) {
  regs_[9] = 0x0C;
  auto ics = Make<ICS94228Io>(true);
  ics->WritePllN(243);
  EXPECT_EQ(chip_->regs[9], 0x8C);
  EXPECT_EQ(chip_->regs[10], 121);
  ics->WritePllN(242);
  EXPECT_EQ(chip_->regs[9], 0x0C);
  EXPECT_EQ(chip_->regs[10], 121);
  EXPECT_EQ(ics->GetPllN(), 242u);
  EXPECT_EQ(ics->GetPllM(), 12u);
}

TEST_F(ClockGenTest, Ics94228NominalIsTheNearestBusClass) {
  struct Case {
    int r9, r10;
    double fsb, nominal;
  };
  // M and N for each FSB: M in bits 6-0 of register 9, N's bit 0 in its bit 7, N's bits 8-1 in register 10.
  const Case cases[] = {
      {0x88, 87, 131.0, 133.0},
      {0x94, 196, 130.5, 133.0},  // in the gap the table sends to 200
      {0x23, 249, 97.9, 100.0},
      {0xA3, 241, 95.0, 100.0},   // an underclocked 100 MHz board stays a 100 MHz board
  };
  for (const Case& c : cases) {
    regs_[9] = c.r9;
    regs_[10] = c.r10;
    auto ics = Make<ICS94228Io>(true);
    EXPECT_DOUBLE_EQ(ics->GetFsbMhz(), c.fsb);
    EXPECT_DOUBLE_EQ(ics->GetNominalFsbMhz(), c.nominal) << c.fsb;
    chip_->regs[9] = chip_->regs[10] = 0;  // a failed read later: 28.6 MHz
    EXPECT_DOUBLE_EQ(ics->GetNominalFsbMhz(), c.nominal) << c.fsb;
  }
  regs_[9] = regs_[10] = 0;  // no good reading yet: not known
  EXPECT_DOUBLE_EQ(Make<ICS94228Io>(true)->GetNominalFsbMhz(), 0.0);
}

TEST_F(ClockGenTest, Ics950913NominalFromTheUpperHalf) {
  regs_[4] = 0x30;
  EXPECT_DOUBLE_EQ(Make<ICS950913Io>(true)->GetNominalFsbMhz(), 174.99);
}

TEST_F(ClockGenTest, Ics950913SetsTheProgramBitWithN) {
  regs_[10] = 0x05;
  regs_[11] = 0x0C;
  auto ics = Make<ICS950913Io>(true);
  ics->WritePllN(0x1FD);
  EXPECT_EQ(chip_->regs[10], 0x85);
  EXPECT_EQ(chip_->regs[11], 0x8C);
  EXPECT_EQ(chip_->regs[12], 0xFD);
}

TEST_F(ClockGenTest, Ics952005ReadsMBehindTheSisHost) {
  SmbusHostChipset = smbus_host::kSis962;
  regs_[11] = 12;
  auto ics = Make<ICS952005Io>(false, "MXQ");
  chip_->sisHost = true;
  EXPECT_EQ(ics->GetPllM(), 12u);
  ics->SetFsbMhz(133.6);
  EXPECT_EQ(chip_->regs[12], 0xFD);  // N 253, not about 29
  EXPECT_DOUBLE_EQ(ics->GetPciMhz(133.6), 33.4);
}

TEST_F(ClockGenTest, Ics952001LatchesNAfterSettingTheByteCount) {
  SmbusHostChipset = smbus_host::kSis962;
  regs_[11] = 12;
  auto ics = Make<ICS952001Io>(false, "RZT");
  ics->WritePllN(253);
  const std::vector<ScriptedClockChip::Transfer> expected{
      {Kind::kReadBlock, 11, {2}}, {Kind::kWriteBlock, 8, {2}}, {Kind::kWriteBlock, 11, {12, 0xFD}},
      {Kind::kReadBlock, 11, {2}}};
  EXPECT_EQ(chip_->transfers, expected);
}

TEST_F(ClockGenTest, ShortReadsWriteNothing) {
  regs_[11] = 12;
  auto ics = Make<ICS950218Io>();
  chip_->cutBlockReadsAt = 1;
  ics->WritePllN(253);
  chip_->cutBlockReadsAt = 0;
  ics->SetWatchdogTime(10);
  ics->EnableWatchdog(true);
  EXPECT_TRUE(chip_->Writes().empty());
  auto w312 = Make<CYPW312Io>(true);
  chip_->cutBlockReadsAt = 14;  // register 14 missing
  w312->SetFsbMhz(133.3);
  EXPECT_TRUE(chip_->Writes().empty());
  chip_->answersBytes = false;
  w312->SetWatchdogTime(3);
  w312->EnableWatchdog(true);
  EXPECT_TRUE(chip_->Writes().empty());
}

// No board runs a bus below 60 MHz, and a target that is not a number or
// whose counter lies beyond int's range never reaches the counter's conversion.
TEST_F(ClockGenTest, EveryChipRefusesABusNoBoardRuns) {
  regs_[0] = 31;     // CY28349, CY28405: a 133 or 166 class
  regs_[5] = 0xF8;   // W312: 133.3
  regs_[9] = 0x0C;   // ICS94228 M 12
  regs_[11] = 12;    // ICS P4 M
  const std::vector<I2cClockGenIo*> chips{Make<ICS950218Io>(),      Make<ICS94228Io>(true),
                                          Make<CYPW312Io>(true),    Make<CYPCY28349Io>(),
                                          Make<CYPCY28405Io>(),     Make<CYPCY28341Io>(true)};
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (I2cClockGenIo* chip : chips) {
    auto& host = dynamic_cast<ScriptedClockChip&>(*chip->SmbusHost);
    for (const double mhz : {59.9, 0.0, -133.3, std::nan(""), kInf, -kInf, 1e300, 3e9}) {
      EXPECT_FALSE(chip->SetFsbMhz(mhz)) << chip->ChipName << " " << mhz;
      EXPECT_TRUE(host.Writes().empty()) << chip->ChipName << " " << mhz;
    }
    EXPECT_TRUE(chip->SetFsbMhz(133.3)) << chip->ChipName;
    EXPECT_FALSE(host.Writes().empty()) << chip->ChipName;
  }
}

// The board's class is fixed from the straps or from the PLL as the board came
// up: an overclock past the middle between two classes keeps the class, so the
// next mode application uses the same key.
TEST_F(ClockGenTest, NominalClassStaysWhenTheProgramOverclocksPastTheMiddle) {
  regs_[5] = 29 << 3;  // W312 straps: 166.6
  regs_[9] = 0x8C;     // ICS94228 M 12, N 317: 166.2
  regs_[10] = 158;
  auto* w312 = Make<CYPW312Io>(true);
  auto* ics = Make<ICS94228Io>(true);
  regs_[7] = 83;  // CY28341 N 83, M 48: 166.0
  regs_[9] = 0x61;
  auto* cy = Make<CYPCY28341Io>(true);
  for (I2cClockGenIo* chip : std::initializer_list<I2cClockGenIo*>{w312, ics, cy}) {
    const double nominal = chip->GetNominalFsbMhz();
    EXPECT_NEAR(nominal, 166.0, 1.0) << chip->ChipName;
    for (int press = 0; press < 2; ++press) {
      EXPECT_TRUE(chip->SetFsbMhz(190.0)) << chip->ChipName;
      EXPECT_NEAR(chip->GetFsbMhz(), 190.0, 1.0) << chip->ChipName;
      EXPECT_DOUBLE_EQ(chip->GetNominalFsbMhz(), nominal) << chip->ChipName;
    }
  }
  // Programmed before its class was asked: the straps, where the chip has them.
  regs_[5] = 29 << 3;
  auto* late = Make<CYPW312Io>(true);
  EXPECT_TRUE(late->SetFsbMhz(190.0));
  EXPECT_DOUBLE_EQ(late->GetNominalFsbMhz(), 166.6);
}

TEST_F(ClockGenTest, CountersThatDoNotFitAreNotWritten) {
  regs_[11] = 12;
  auto ics = Make<ICS950218Io>();
  EXPECT_FALSE(ics->SetFsbMhz(300.0));  // N = 579: 9 bits would wrap to 67
  EXPECT_TRUE(chip_->Writes().empty());
  auto cy = Make<CYPCY28341Io>();
  SmbusHostChipset = smbus_host::kViaVt8235;
  EXPECT_FALSE(cy->SetFsbMhz(260.0));  // N = 130: 7 bits would wrap to 2
  EXPECT_TRUE(chip_->Writes().empty());
}

// --- Cypress ---

TEST_F(ClockGenTest, W312PicksMByTarget) {
  auto w312 = Make<CYPW312Io>(true);
  w312->SetFsbMhz(129.0);
  EXPECT_EQ(chip_->regs[14], 0xDD);  // M 93
  w312->SetFsbMhz(129.1);
  EXPECT_EQ(chip_->regs[14], 0xAD);  // M 45
}

TEST_F(ClockGenTest, W312WorkedExampleReportsTheBusClass) {
  regs_[5] = 0xF8;  // select code 31: 133.3
  auto w312 = Make<CYPW312Io>(true);
  EXPECT_DOUBLE_EQ(w312->GetNominalFsbMhz(), 133.3);
  EXPECT_TRUE(w312->SetFsbMhz(133.3));
  EXPECT_EQ(chip_->regs[13], 130);
  EXPECT_EQ(chip_->regs[14], 0xAD);
  EXPECT_DOUBLE_EQ(w312->GetFsbMhz(), 133.0);
  EXPECT_DOUBLE_EQ(w312->GetNominalFsbMhz(), 133.3);
}

// A board that came up with a programmed PLL: its bus class is the nearest one.
TEST_F(ClockGenTest, W312ProgrammedAtStartReportsTheNearestBusClass) {
  struct Case {
    int n;
    double nominal;
  };
  // M 45 with the programmed bit: 133.0, 167.0 and 200.0 MHz.
  for (const Case& c : {Case{130, 133.3}, Case{164, 166.6}, Case{197, 200.0}}) {
    regs_[13] = c.n;
    regs_[14] = 0xAD;
    EXPECT_DOUBLE_EQ(Make<CYPW312Io>(true)->GetNominalFsbMhz(), c.nominal) << c.n;  // 133 not 134, 166 not 167
  }
}

TEST_F(ClockGenTest, W312ZeroSelectEntryIsA100Board) {
  regs_[5] = 16 << 3;
  EXPECT_DOUBLE_EQ(Make<CYPW312Io>(true)->GetNominalFsbMhz(), 100.0);
}

TEST_F(ClockGenTest, CypressDetectionReadsOneByte) {
  SmbusHostChipset = smbus_host::kViaVt8235;
  regs_[8] = 0x08;
  EXPECT_TRUE(Make<CYPW312Io>(true)->Detect());
  EXPECT_FALSE(Make<CYPW312Io>(false)->Detect());
  EXPECT_TRUE(Make<CYPCY28325Io>(false)->Detect());
  EXPECT_EQ(chip_->transfers, (std::vector<ScriptedClockChip::Transfer>{{Kind::kReadByte, 0x88, {}}}));
  regs_[8] = 0x18;
  EXPECT_TRUE(Make<CYPCY28341Io>(true)->Detect());
  EXPECT_TRUE(chip_->Writes().empty());
}

TEST_F(ClockGenTest, Cy28405ReadsBackWhatItSets) {
  regs_[0] = 31;  // 166.7: class 166, middle reference
  auto cy = Make<CYPCY28405Io>();
  cy->SetFsbMhz(200.7);  // 48 × 200.7 / 31.9989666 = 301.06
  EXPECT_EQ(chip_->regs[12], 150);
  EXPECT_EQ(chip_->regs[13], 0xB0);
  EXPECT_EQ(cy->GetPllN(), 301u);
  EXPECT_DOUBLE_EQ(cy->GetFsbMhz(), 200.7);
  chip_->regs[0] = 30;  // a 200 MHz board: high reference
  cy->SetFsbMhz(166.0);
  EXPECT_EQ(cy->GetPllN(), 166u);
  EXPECT_DOUBLE_EQ(cy->GetFsbMhz(), 166.0);  // not 250
  cy->SetFsbMhz(200.0);
  EXPECT_DOUBLE_EQ(cy->GetFsbMhz(), 200.0);
  chip_->transfers.clear();
  cy->SetFsbMhz(95.0);
  cy->SetFsbMhz(125.5);
  EXPECT_TRUE(chip_->Writes().empty());
}

TEST_F(ClockGenTest, Cy28405SelectCodeChoosesTheReference) {
  regs_[0] = 10;  // 133.6: class 133
  regs_[12] = 125;
  regs_[13] = 60;
  EXPECT_DOUBLE_EQ(Make<CYPCY28405Io>()->GetFsbMhz(), 133.3);
}

TEST_F(ClockGenTest, Cy28341SelectCodeAndProgramming) {
  SmbusHostChipset = smbus_host::kViaVt8235;
  regs_[0] = 0x02;
  auto cy = Make<CYPCY28341Io>(true);
  EXPECT_DOUBLE_EQ(cy->GetFsbMhz(), 77.0);
  EXPECT_TRUE(cy->SetFsbMhz(200.0));
  EXPECT_EQ(chip_->regs[7], 100);
  EXPECT_EQ(chip_->regs[9], 0x61);
  EXPECT_DOUBLE_EQ(cy->GetNominalFsbMhz(), 77.0);  // a PLL it programmed itself: the select pins
  regs_[7] = 47;  // a board that came up underclocked at 94.0: still a 100 MHz class
  regs_[9] = 0x61;
  EXPECT_DOUBLE_EQ(Make<CYPCY28341Io>(true)->GetNominalFsbMhz(), 100.0);
}

TEST_F(ClockGenTest, Cy28349ConstantsAndProgramming) {
  regs_[0] = 31;
  auto cy = Make<CYPCY28349Io>();
  EXPECT_DOUBLE_EQ(cy->GetPciMhz(100.0), 33.3);
  EXPECT_DOUBLE_EQ(cy->GetPciMhz(200.0), 33.3);
  EXPECT_DOUBLE_EQ(cy->GetNominalFsbMhz(), 133.3);
  cy->SetFsbMhz(133.3);
  EXPECT_EQ(chip_->regs[10], 0x10);
  EXPECT_EQ(chip_->regs[13], 130);
  EXPECT_EQ(chip_->regs[14], 0xAD);
}

TEST_F(ClockGenTest, CypressTimerUnits) {
  regs_[4] = 0xC0;
  auto w312 = Make<CYPW312Io>(true);
  w312->SetWatchdogTime(3);  // 20 × 150 ms
  EXPECT_EQ(chip_->regs[4], 0xC0 | 20 << 1);
  w312->SetWatchdogTime(10);  // 4 × 2.5 s
  EXPECT_EQ(chip_->regs[4], 0xC0 | 4 << 1 | 1);
  auto cy = Make<CYPCY28349Io>();
  chip_->regs[8] = 0xC0;
  cy->SetWatchdogTime(10);
  EXPECT_EQ(chip_->regs[8], 4 << 1 | 1);
}

}  // namespace
}  // namespace corvane
