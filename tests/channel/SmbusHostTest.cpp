// Identification of the SMBus host controller on both back ends.

#include <gtest/gtest.h>

#include <string>

#include "hw/channel/DriverProtocol.h"
#include "hw/channel/IOInterface.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::Line;
using testing::SimulatedChannel;

// One board on one back end, with the chipset code and I/O base that detection must leave in the
// globals.
struct HostCase {
  const char* model;
  Line line;
  std::int16_t code;
  std::uint16_t base;
};

class ReferenceHosts : public ::testing::TestWithParam<HostCase> {};

TEST_P(ReferenceHosts, FindsCodeAndBase) {
  const HostCase& c = GetParam();
  // The channel has to exist before the detection, since IOInterface is given no channel of its
  // own. The results are read from globals, so a temporary object is enough.
  SimulatedChannel channel(sim::MakeReferenceBoard(c.model), c.line);
  ASSERT_TRUE(IOInterface().DetectSmbusHost());
  EXPECT_EQ(SmbusHostChipset, c.code);
  EXPECT_EQ(SmbusBaseAddress, c.base);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ReferenceHosts,
    ::testing::Values(HostCase{"QRS", Line::kDriver, 103, 0x0500}, HostCase{"QRS", Line::kDirect, 103, 0x0500},
                      HostCase{"KTV", Line::kDriver, 303, 0x0400}, HostCase{"KTV", Line::kDirect, 303, 0x0400},
                      HostCase{"NFR", Line::kDriver, 902, 0x5000}, HostCase{"NFR", Line::kDirect, 902, 0x5000},
                      HostCase{"PLK", Line::kDriver, 501, 0x10C0}, HostCase{"PLK", Line::kDirect, 501, 0x10C0},
                      HostCase{"N3K", Line::kDriver, 902, 0x4C00}, HostCase{"N3K", Line::kDirect, 902, 0x4C00}),
    [](const auto& p) {
      // Each model is listed once per line, and the test names must differ, so the line is
      // appended: QRSDriver, QRSDirect.
      return std::string(p.param.model) + (p.param.line == Line::kDriver ? "Driver" : "Direct");
    });

// A board with a single PCI device, so that nothing else can be matched unless a test adds it.
std::unique_ptr<sim::Board> BoardWith(sim::PciLocation at, std::uint16_t vendor, std::uint16_t device) {
  auto board = std::make_unique<sim::Board>("TST");
  board->AddPciDevice(at, vendor, device);
  return board;
}

TEST(SmbusHost, SisBaseIsConstantWithoutReadingARegister) {
  SimulatedChannel channel(sim::MakeReferenceBoard("PLK"));
  ASSERT_TRUE(IOInterface().DetectSmbusHost());
  // Registers 0 and 2 hold the vendor and device identity. Any base read from the configuration
  // space would show as a higher register.
  for (const auto& sent : channel.requests()->sent) {
    ASSERT_EQ(sent.code, driver::kReadPciWord);
    EXPECT_LE(driver::Get32(sent.buffer, driver::pci::kRegister), 2u);  // identity only
  }
}

TEST(SmbusHost, Nvidia0064OnlyOnTheDirectLine) {
  {
    // The inner scope ends this channel before the next one is made.
    SimulatedChannel direct(BoardWith({0, 1, 1}, 0x10DE, 0x0064), Line::kDirect);
    // Bit 0 marks an I/O range and is not part of the address, so 0x7001 gives the base 0x7000.
    direct.board().SetPciConfig32({0, 1, 1}, 0x54, 0x00007001);
    ASSERT_TRUE(IOInterface().DetectSmbusHost());
    EXPECT_EQ(SmbusHostChipset, 901);
    EXPECT_EQ(SmbusBaseAddress, 0x7000);
  }
  SimulatedChannel driverLine(BoardWith({0, 1, 1}, 0x10DE, 0x0064), Line::kDriver);
  EXPECT_FALSE(IOInterface().DetectSmbusHost());
  // The failed detection must also clear the code 901 left by the direct line above.
  EXPECT_EQ(SmbusHostChipset, 0);
}

TEST(SmbusHost, DriverLineStopsAtTheFirstVendorMatch) {
  // An unknown Intel device at 0:31.3 hides a SiS south bridge behind it on the
  // driver line; the direct line compares whole identities and goes on.
  auto make = [] {
    // Made anew for each line, because the channel takes the board over.
    auto board = BoardWith({0, 31, 3}, 0x8086, 0x1234);
    board->AddPciDevice({0, 2, 0}, 0x1039, 0x0008);
    return board;
  };
  {
    SimulatedChannel driverLine(make(), Line::kDriver);
    EXPECT_FALSE(IOInterface().DetectSmbusHost());
  }
  SimulatedChannel direct(make(), Line::kDirect);
  ASSERT_TRUE(IOInterface().DetectSmbusHost());
  EXPECT_EQ(SmbusHostChipset, 501);
}

TEST(SmbusHost, Ich9TakenAsIch5OnBothLines) {
  for (const Line line : {Line::kDriver, Line::kDirect}) {
    SimulatedChannel channel(BoardWith({0, 31, 3}, 0x8086, 0x2930), line);
    // The base register reads 0x0B01 and the base comes out as 0x0B00, again without the I/O bit.
    channel.board().SetPciConfig16({0, 31, 3}, 0x20, 0x0B01);
    ASSERT_TRUE(IOInterface().DetectSmbusHost());
    EXPECT_EQ(SmbusHostChipset, smbus_host::kIntelIch5);
    EXPECT_EQ(SmbusBaseAddress, 0x0B00);
  }
}

TEST(SmbusHost, CachedAfterSuccessRetriedAfterFailure) {
  SimulatedChannel channel(std::make_unique<sim::Board>("TST"));
  // One object serves the whole test, so that a remembered result can show between the calls.
  IOInterface io;
  EXPECT_FALSE(io.DetectSmbusHost());
  // The number of requests in one full search of an empty board, the measure for the second
  // attempt.
  const std::size_t afterFailure = channel.requests()->sent.size();
  EXPECT_GT(afterFailure, 0u);
  EXPECT_FALSE(io.DetectSmbusHost());
  EXPECT_EQ(channel.requests()->sent.size(), 2 * afterFailure);  // tried again

  // The device appears only after two failures. Finding it shows that a failure is not remembered.
  channel.board().AddPciDevice({0, 31, 3}, 0x8086, 0x24C3);
  channel.board().SetPciConfig16({0, 31, 3}, 0x20, 0x0C01);
  ASSERT_TRUE(io.DetectSmbusHost());
  EXPECT_EQ(SmbusHostChipset, 102);
  EXPECT_EQ(SmbusBaseAddress, 0x0C00);
  const std::size_t afterSuccess = channel.requests()->sent.size();
  EXPECT_TRUE(io.DetectSmbusHost());
  EXPECT_EQ(channel.requests()->sent.size(), afterSuccess);  // no PCI read the second time
}

}  // namespace
}  // namespace corvane
