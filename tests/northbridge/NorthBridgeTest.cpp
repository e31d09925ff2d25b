// North bridges: which class the probe keeps for an identity at 0:0.0, and the
// memory clock each formula gives from the chip's registers.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/Discovery.h"
#include "hw/northbridge/MchChips.h"
#include "sim/Board.h"
#include "tests/support/SimulatedChannel.h"
#include "tests/support/NoSettings.h"

namespace corvane {
namespace {

using testing::SimulatedChannel;

using testing::NoSettings;

// Builds simulated boards whose host bridge at 0:0.0 carries chosen identity bytes and registers,
// then lets the chip classes read them. The first test runs the whole discovery and checks which
// class is kept; the clock tests make the class themselves and check the memory clock it returns
// for a given bus clock. Each test fills the board first, hands it to a SimulatedChannel, and uses
// the chip while that channel is alive.
constexpr sim::PciLocation kHost{0, 0, 0};

// Gives makers of different chip classes one signature, so the clock table can hold them as plain
// function pointers.
template <class Chip>
std::unique_ptr<PciMchIo> New() {
  return std::make_unique<Chip>();
}

struct Identity {
  std::uint16_t vendor, device;
  std::uint8_t revision = 0, e7 = 0, e8 = 0;
};

// The device is added before its bytes are set. Revision, E7 and E8 are written even when a row
// omits them; they are then 0.
std::unique_ptr<sim::Board> BoardWith(const Identity& id) {
  auto board = std::make_unique<sim::Board>("TST");
  board->AddPciDevice(kHost, id.vendor, id.device);
  board->SetPciConfig8(kHost, 0x08, id.revision);
  board->SetPciConfig8(kHost, 0xE7, id.e7);
  board->SetPciConfig8(kHost, 0xE8, id.e8);
  return board;
}

TEST(NorthBridgeProbe, KeepsTheClassOfTheIdentity) {
  struct Case {
    Identity id;
    const char* chip;  // null: nothing recognised
    bool k7;
  };
  // Some rows differ in a single bit or byte to pin down what decides the class: 0x2570 with E7 at
  // 0x21 is the 865PE, and at 0xA1, with only bit 7 added, the 865P.
  const Case cases[] = {
      {{0x8086, 0x1A30, 0x11}, "Intel 845E MCH", false},
      {{0x8086, 0x1A30, 0x03}, "Intel 845 MCH", false},
      {{0x8086, 0x1A30, 0x05}, nullptr, false},
      {{0x8086, 0x2560, 0x01, 0x00}, "Intel 845G MCH", false},
      {{0x8086, 0x2560, 0x01, 0x11, 0x0E}, "Intel 845GL MCH", false},  // revision 1 but E7 bit 4 set
      {{0x8086, 0x2560, 0x02, 0x61, 0x21}, "Intel 845PE MCH", false},
      {{0x8086, 0x2560, 0x02, 0x61, 0x22}, nullptr, false},
      {{0x8086, 0x2570, 0x00, 0x21, 0x00}, "Intel 865PE MCH", false},
      {{0x8086, 0x2570, 0x00, 0xA1, 0x00}, "Intel 865P MCH", false},
      {{0x8086, 0x2578}, "Intel 875P MCH", false},
      {{0x1106, 0x3099}, "VIA KT266(A)/333/400/600", true},
      {{0x1106, 0x3189}, "VIA KT266(A)/333/400/600", true},
      {{0x1106, 0x3128, 0x01}, "VIA P4X266E", false},
      {{0x1106, 0x3128, 0x02}, nullptr, false},
      {{0x1106, 0x3205}, "VIA KM400", true},
      {{0x10DE, 0x01E0}, "nVidia Crush 17/18", true},
      {{0x1039, 0x0740}, "SiS 740", true},
      {{0x1039, 0x0648}, "SiS 648", false},
  };
  for (const Case& c : cases) {
    // DiscoverDevices is not passed the channel, so this must exist before the call; each row gets
    // a fresh board.
    SimulatedChannel channel(BoardWith(c.id));
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), "TST", "TST");
    // Numbers print in decimal: 0x1A30 at revision 0x11 shows as 6704 rev 17.
    const std::string label = std::to_string(c.id.device) + " rev " + std::to_string(c.id.revision);
    if (!c.chip) {
      EXPECT_EQ(found.NorthBridge, nullptr) << label;
      continue;
    }
    // ASSERT leaves the test on null, because the next checks dereference the pointer.
    ASSERT_NE(found.NorthBridge, nullptr) << label;
    EXPECT_EQ(found.NorthBridge->ChipName, c.chip) << label;
    EXPECT_EQ(found.NorthBridge->IsK7Chipset, c.k7) << label;
  }
}

TEST(NorthBridgeMemoryClock, FormulasFromTheRegisters) {
  struct Case {
    const char* what;
    std::unique_ptr<PciMchIo> (*make)();
    Identity id;
    std::uint16_t w;           // word at 0xC6
    std::uint8_t r54, r67, r69;
    double fsb;
    double expected;
  };
  // Expected clocks carry one decimal: W 0x1400 on the 845PE gives 133.3 × 166 / 133 = 166.37, so
  // 166.4. The 865PE and 865G rows share W 0x0002 yet expect 166 and 133, so the class matters as
  // well as the register.
  const Case cases[] = {
      {"845E at 200, W bits 11/12 clear", &New<Intel845EMchIo>,
       {0x8086, 0x1A30, 0x11}, 0x0000, 0, 0, 0, 200.0, 166.0},
      {"845E at 100, 133/100", &New<Intel845EMchIo>,
       {0x8086, 0x1A30, 0x11}, 0x0800, 0, 0, 0, 100.0, 133.0},
      {"845 at 133, 100/133", &New<Intel845MchIo>,
       {0x8086, 0x1A30, 0x03}, 0x1000, 0, 0, 0, 133.0, 100.0},
      {"845PE at 133, 166/133", &New<Intel845PEMchIo>,
       {0x8086, 0x2560, 0, 0x61, 0x21}, 0x1400, 0, 0, 0, 133.3, 166.4},
      {"865PE at 200, ratio 10 select 10", &New<Intel865SDPEMchIo>,
       {0x8086, 0x2570, 0, 0x21, 0}, 0x0802, 0, 0, 0, 200.0, 200.0},
      {"865PE at 200, ratio 10 select 00", &New<Intel865SDPEMchIo>,
       {0x8086, 0x2570, 0, 0x21, 0}, 0x0002, 0, 0, 0, 200.0, 166.0},
      {"865G at 200, ratio 10 select 00", &New<Intel865SDGMchIo>,
       {0x8086, 0x2570, 0, 0x01, 0}, 0x0002, 0, 0, 0, 200.0, 133.0},
      {"KT600 code 8, R67 bit 7 set", &New<VIAKT600_333_400_266Io>,
       {0x1106, 0x3189}, 0, 0x80, 0x80, 0x00, 200.0, 166.0},
      {"KT600 code 8, R67 bit 7 clear", &New<VIAKT600_333_400_266Io>,
       {0x1106, 0x3189}, 0, 0x80, 0x00, 0x00, 200.0, 200.0},
      {"KT600 code 5", &New<VIAKT600_333_400_266Io>,
       {0x1106, 0x3189}, 0, 0x40, 0x00, 0x40, 133.3, 166.4},
      {"KM400 code 8 unchanged", &New<VIAKM400Io>,
       {0x1106, 0x3205}, 0, 0x80, 0x80, 0x00, 200.0, 200.0},
      {"P4M266 R54 bit 7 keeps x", &New<VIAP4M266Io>,
       {0x1106, 0x3148}, 0, 0x80, 0, 0x40, 100.0, 100.0},
      {"P4M266 R69 bit 6", &New<VIAP4M266Io>,
       {0x1106, 0x3148}, 0, 0x00, 0, 0x40, 100.0, 133.0},
      {"SiS 648 synchronous", &New<Sis648Io>,
       {0x1039, 0x0648}, 0, 0, 0, 0, 133.3, 133.3},
  };
  for (const Case& c : cases) {
    auto board = BoardWith(c.id);
    board->SetPciConfig16(kHost, 0xC6, c.w);
    board->SetPciConfig8(kHost, 0x54, c.r54);
    board->SetPciConfig8(kHost, 0x67, c.r67);
    board->SetPciConfig8(kHost, 0x69, c.r69);
    // The registers must be set before this line, as the move leaves board null.
    SimulatedChannel channel(std::move(board));
    const auto chip = c.make();
    // Ties the row's identity to its class: a mismatch ends the test before a clock is compared.
    ASSERT_TRUE(chip->Detect()) << c.what;
    EXPECT_DOUBLE_EQ(chip->GetMemoryClockMhz(c.fsb), c.expected) << c.what;
  }
}

TEST(NorthBridgeMemoryClock, NvidiaRatioFromFunctionThree) {
  auto board = BoardWith({0x10DE, 0x01E0});
  board->AddPciDevice({0, 0, 3}, 0x10DE, 0x01EB);
  // The low byte 5 multiplies and the high byte 6 divides: 200 × 5 / 6 = 166.67, expected as
  // 166.7.
  board->SetPciConfig16({0, 0, 3}, 0x70, 0x0605);  // 5/6
  SimulatedChannel channel(std::move(board));
  nVidiaC18Io chip;
  EXPECT_DOUBLE_EQ(chip.GetMemoryClockMhz(200.0), 166.7);
}

// With no device at 0:0.3 there is no ratio to read, and the bus clock must come back unchanged.
TEST(NorthBridgeMemoryClock, NvidiaWithoutItsMemoryFunctionRunsSynchronous) {
  SimulatedChannel channel(BoardWith({0x10DE, 0x01E0}));
  nVidiaC18Io chip;
  EXPECT_DOUBLE_EQ(chip.GetMemoryClockMhz(200.0), 200.0);
}

}  // namespace
}  // namespace corvane
