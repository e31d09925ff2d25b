// The five chipsets' throttling classes against the simulated throttling
// registers: the duty codes they write, what they read back, and what the
// simulated processor feels.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "hw/throttle/ChipsetCPUThrottIo.h"
#include "sim/ReferenceBoards.h"
#include "sim/chipset/ThrottleRegister.h"
#include "sim/physics/Machine.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::SimulatedChannel;

// Runs each chipset's throttling class against a simulated board and compares three views of one
// register: the raw byte, the percentage the class reads back and the throttling the simulated
// processor feels. A Rig puts the board behind the process-wide hardware channel and makes the
// matching class; the tests call Detect before they get or set a percentage. Raw register bytes
// are written and read on the board itself, past the channel, so they do not depend on the code
// under test. Because the channel is shared by the process, only one Rig may exist at a time.
enum class Chip { kSiS962, kNForce2, kICH5, kVIA8235, kVIA8237 };

const char* Name(Chip chip) {
  switch (chip) {
    case Chip::kSiS962: return "SiS962";
    case Chip::kNForce2: return "nForce2";
    case Chip::kICH5: return "ICH5";
    case Chip::kVIA8235: return "VIA8235";
    case Chip::kVIA8237: return "VIA8237";
  }
  return "?";
}

std::unique_ptr<PciCPUThrottIo> MakeThrottle(Chip chip) {
  switch (chip) {
    case Chip::kSiS962: return std::make_unique<SiS962CPUThrottIo>();
    case Chip::kNForce2: return std::make_unique<nForce2CPUThrottIo>();
    case Chip::kICH5: return std::make_unique<ICH5LPCCPUThrottIo>();
    case Chip::kVIA8235: return std::make_unique<VIA8235CPUThrottIo>();
    case Chip::kVIA8237: return std::make_unique<VIA8237CPUThrottIo>();
  }
  return nullptr;
}

// A VT8235 board (none of the reference boards has one): ACPI I/O base 0x0400.
std::unique_ptr<sim::Board> MakeVt8235Board() {
  auto board = std::make_unique<sim::Board>("TST");
  board->AddPciDevice({0, 17, 0}, 0x1106, 0x3177);
  // The value carries the base 0x0400 with its lowest bit set as well; that bit is no part of the
  // address. The register attached below sits at base + 0x10, hence 0x0410.
  board->SetPciConfig16({0, 17, 0}, 0x88, 0x0401);
  auto machine = std::make_shared<sim::Machine>();
  // The register and the board share one machine, so a byte written to the port shows up in the
  // snapshot that MachineThrottle reads.
  board->AttachPortDevice(std::make_shared<sim::ThrottleRegister>(sim::throttle_layout::kVia, machine), 0x0410, 1);
  board->AttachMachine(machine);
  return board;
}

// Each chipset on a board that carries it, and the port of its throttling register.
struct Rig {
  // The port is only for the test's raw access; the class has to find the register itself through
  // Detect.
  explicit Rig(Chip chip)
      : channel(chip == Chip::kVIA8235 ? MakeVt8235Board() : sim::MakeReferenceBoard(BoardOf(chip))),
        port(PortOf(chip)),
        throttle(MakeThrottle(chip)) {}
  static const char* BoardOf(Chip chip) {
    switch (chip) {
      case Chip::kSiS962: return "PLK";
      case Chip::kNForce2: return "NFR";
      case Chip::kICH5: return "QRS";
      // Only VIA8237 gets here, as the constructor builds the VIA8235 board by hand without asking
      // for a name.
      default: return "KTV";
    }
  }
  static std::uint16_t PortOf(Chip chip) {
    switch (chip) {
      case Chip::kSiS962: return 0x1010;
      case Chip::kNForce2: return 0x4010;
      case Chip::kICH5: return 0xB2;
      case Chip::kVIA8235: return 0x0410;
      // Both VIA ports are the ACPI base plus 0x10; on this board the base is 0x0800.
      case Chip::kVIA8237: return 0x0810;
    }
    return 0;
  }
  sim::Board& board() { return channel.board(); }
  double MachineThrottle() { return board().GetMachine()->Snapshot().throttlePercent; }

  // Members are built in this order and destroyed in reverse, so the channel is open before the
  // throttling object exists and outlives it.
  SimulatedChannel channel;
  std::uint16_t port;
  std::unique_ptr<PciCPUThrottIo> throttle;
};

struct SetCase {
  const char* what;
  Chip chip;
  std::uint8_t before;  // the register as the firmware left it
  double percent;
  bool accepted;
  std::uint8_t after;
  // For a refused percentage this is what the untouched byte in before decodes to, not the value
  // asked for.
  double reads;  // GetThrottlePercent afterwards
};

// GoogleTest finds this by argument lookup and names a failing case by chip and text instead of
// dumping its bytes.
void PrintTo(const SetCase& c, std::ostream* os) { *os << Name(c.chip) << ": " << c.what; }

class ThrottleSet : public ::testing::TestWithParam<SetCase> {};

// Detect comes first, then the firmware's byte is put in place so that the set has old bits to
// keep or clear. Exact comparison of the percentages works because multiples of 6.25 have exact
// binary forms.
TEST_P(ThrottleSet, WritesTheChipsetsCodeAndTheProcessorFollows) {
  const SetCase& c = GetParam();
  Rig rig(c.chip);
  ASSERT_TRUE(rig.throttle->Detect());
  rig.board().OutByte(rig.port, c.before);
  EXPECT_EQ(rig.throttle->SetThrottlePercent(c.percent), c.accepted);
  EXPECT_EQ(rig.board().InByte(rig.port), c.after);
  EXPECT_EQ(rig.throttle->GetThrottlePercent(), c.reads);
  EXPECT_DOUBLE_EQ(rig.MachineThrottle(), c.reads);
}

// SiS and nForce2 bytes are 0x10 to enable plus the code shifted left by one: code 1 is 0x12, code
// 7 is 0x1E. Their scales run opposite ways, so 0x1E is 87.5 on SiS but 12.5 on nForce2. ICH5
// enables with 0x08 and has the code in the low three bits: 0x80 + 0x08 + 5 = 0x8D for 62.5. VIA
// enables with 0x10 and uses the low four bits: 0x20 + 0x10 + 11 = 0x3B for 75.
INSTANTIATE_TEST_SUITE_P(
    Chipsets, ThrottleSet,
    ::testing::Values(
        // 100 selects code 0 everywhere: throttling off.
        SetCase{"100 off", Chip::kSiS962, 0x1A, 100.0, true, 0x00, 100.0},
        SetCase{"100 off", Chip::kNForce2, 0x1A, 100.0, true, 0x00, 100.0},
        SetCase{"100 off", Chip::kICH5, 0x8D, 100.0, true, 0x80, 100.0},
        SetCase{"100 off keeps bits 7-5", Chip::kVIA8235, 0xFC, 100.0, true, 0xE0, 100.0},
        SetCase{"100 off keeps bits 7-5", Chip::kVIA8237, 0x3C, 100.0, true, 0x20, 100.0},
        // 12.5: code 1 on SiS and ICH5, code 7 on nForce2, not a VIA step.
        SetCase{"12.5", Chip::kSiS962, 0x00, 12.5, true, 0x12, 12.5},
        SetCase{"12.5", Chip::kNForce2, 0x00, 12.5, true, 0x1E, 12.5},
        SetCase{"12.5", Chip::kICH5, 0x80, 12.5, true, 0x89, 12.5},
        SetCase{"12.5 refused", Chip::kVIA8235, 0x37, 12.5, false, 0x37, 50.0},
        SetCase{"12.5 refused", Chip::kVIA8237, 0x37, 12.5, false, 0x37, 50.0},
        // VIA: 75 is both code 11 and 12; the first one is written.
        SetCase{"75 from code 12", Chip::kVIA8235, 0x3C, 75.0, true, 0x3B, 75.0},
        SetCase{"75 from code 12", Chip::kVIA8237, 0x3C, 75.0, true, 0x3B, 75.0},
        SetCase{"6.25 keeps bits 7-5", Chip::kVIA8237, 0xA0, 6.25, true, 0xB2, 6.25},
        SetCase{"62.5", Chip::kICH5, 0x80, 62.5, true, 0x8D, 62.5},
        SetCase{"87.5", Chip::kSiS962, 0x00, 87.5, true, 0x1E, 87.5},
        SetCase{"87.5", Chip::kNForce2, 0x00, 87.5, true, 0x12, 87.5},
        // Only exact table values count.
        SetCase{"62.4 refused", Chip::kICH5, 0x8A, 62.4, false, 0x8A, 25.0},
        SetCase{"13 refused", Chip::kSiS962, 0x14, 13.0, false, 0x14, 25.0}));

// Without the enable bit the code is ignored: 0x0E on SiS holds code 7 yet reads 100, and 0x1E
// with the bit set reads 87.5. The last case is enabled with VIA code 1, which has no percentage
// and reads 0.
TEST(ThrottleGet, EnableBitClearReadsAsNoThrottling) {
  struct Case {
    Chip chip;
    std::uint8_t value;
    double percent;
  };
  for (const Case& c : {Case{Chip::kSiS962, 0x0E, 100.0}, Case{Chip::kSiS962, 0x1E, 87.5},
                        Case{Chip::kNForce2, 0xEE, 100.0}, Case{Chip::kNForce2, 0x16, 62.5},
                        Case{Chip::kICH5, 0x87, 100.0}, Case{Chip::kICH5, 0x8F, 87.5},
                        Case{Chip::kVIA8237, 0xEF, 100.0}, Case{Chip::kVIA8237, 0x3C, 75.0},
                        Case{Chip::kVIA8235, 0x11, 0.0}}) {
    // Made anew in each round, so the previous board is off the channel before the next one is
    // opened.
    Rig rig(c.chip);
    ASSERT_TRUE(rig.throttle->Detect()) << Name(c.chip);
    rig.board().OutByte(rig.port, c.value);
    EXPECT_EQ(rig.throttle->GetThrottlePercent(), c.percent) << Name(c.chip) << " 0x" << std::hex << int(c.value);
  }
}

TEST(ThrottleSetVia, ReadsTheRegisterOnceMoreAfterTheWriteAndOnceWhenRefused) {
  Rig rig(Chip::kVIA8237);
  ASSERT_TRUE(rig.throttle->Detect());
  // Switched on after Detect, so the trace holds only what the two set calls do.
  rig.board().SetTracing(true);
  rig.throttle->SetThrottlePercent(50.0);
  rig.throttle->SetThrottlePercent(12.5);
  using D = sim::PortAccess::Direction;
  std::vector<sim::PortAccess> atRegister;
  for (const sim::PortAccess& a : rig.board().Trace())
    if (a.port == 0x0810) atRegister.push_back(a);
  // The first three accesses belong to 50: read 0x00, write 0x10 + 7 = 0x17, read it back. The
  // last read is the refused 12.5, which writes nothing.
  EXPECT_EQ(atRegister, (std::vector<sim::PortAccess>{{D::kIn, 1, 0x0810, 0x00},
                                                      {D::kOut, 1, 0x0810, 0x17},
                                                      {D::kIn, 1, 0x0810, 0x17},
                                                      {D::kIn, 1, 0x0810, 0x17}}));
}

// Tries all 25 pairs with a fresh object each time, so no earlier detection can affect the answer.
// The two VIA chips must also tell each other apart.
TEST(ThrottleDetect, EachClassAnswersOnlyOnItsChipset) {
  const Chip chips[] = {Chip::kSiS962, Chip::kNForce2, Chip::kICH5, Chip::kVIA8235, Chip::kVIA8237};
  for (Chip board : chips) {
    Rig rig(board);
    for (Chip candidate : chips) {
      EXPECT_EQ(MakeThrottle(candidate)->Detect(), candidate == board)
          << Name(candidate) << " on the " << Name(board) << " board";
    }
  }
}

TEST(ThrottleDetect, ViaFindsItsRegisterBelowTheAcpiBase) {
  Rig rig(Chip::kVIA8237);
  // A concrete object, since Rig holds its own through the base class and this test looks at VIA
  // members.
  VIA8237CPUThrottIo via;
  ASSERT_TRUE(via.Detect());
  EXPECT_EQ(via.AcpiIoBase, 0x0800);
  // One entry for each value of the four-bit code.
  EXPECT_EQ(via.PercentTable.size(), 16u);
}

}  // namespace
}  // namespace corvane
