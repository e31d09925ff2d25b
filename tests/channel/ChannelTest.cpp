// The channel's primitives: their request buffers byte for byte, their results
// and failure semantics, and the same answers from both back ends.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "hw/channel/Clock.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/IOInterface.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::Line;
using testing::SimulatedChannel;
using Bytes = std::vector<std::uint8_t>;

// A port device that remembers writes and answers reads with `port & 0xFF` ^ 0x5A.
class EchoDevice final : public sim::PortDevice {
 public:
  // The answer depends on the port alone, so a read from the wrong port shows: 0x296 gives 0x96 ^
  // 0x5A = 0xCC, while 0x295 would give 0xCF.
  std::uint8_t Read(std::uint16_t port) override { return static_cast<std::uint8_t>((port & 0xFF) ^ 0x5A); }
  void Write(std::uint16_t port, std::uint8_t value) override { writes.emplace_back(port, value); }
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
};

TEST(ChannelClosed, DriverLineSendsNothingAndLeavesOutValuesAlone) {
  // The platform flag and the driver handle outlive a single test, so both are set here rather
  // than taken as an earlier test left them.
  IsNtPlatform = true;
  DriverHandle.reset();
  IOInterface io;
  // A recognisable start value makes any store by a failed read show up, even a store of zero.
  std::uint32_t value = 0xDEADBEEF;
  EXPECT_FALSE(io.ReadPortByte(0x2E, value));
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_FALSE(io.WritePortByte(0x2E, 0x87));
  // This call returns the word itself and has no success flag, so a closed line shows as 0. On an
  // open line an absent device reads 0xFFFF instead.
  EXPECT_EQ(io.ReadPciConfigWord(0, 31, 3, 0), 0);
  char buffer[8] = "abcdefg";
  EXPECT_FALSE(io.GetBiosModel(0xFE0C1, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_FALSE(io.DetectSmbusHost());
  ISAIo isa;
  EXPECT_FALSE(isa.ReadIndexedRegister(0x27, value));
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_FALSE(isa.WriteIndexedRegister(0x27, 1));
}

TEST(DriverRequests, BuffersAreLaidOutByteForByte) {
  SimulatedChannel channel(sim::MakeReferenceBoard("QRS"));
  auto device = std::make_shared<EchoDevice>();
  channel.board().AttachPortDevice(device, 0x290, 8);
  IOInterface io;
  ISAIo isa;
  isa.IndexPort = 0x295;
  isa.DataPort = 0x296;
  std::uint32_t value = 0;
  ASSERT_TRUE(io.ReadPortByte(0x291, value));
  // The value is wider than a byte on purpose: the request must carry FF 01, while the device must
  // see only 0xFF.
  ASSERT_TRUE(io.WritePortByte(0x292, 0x1FF));
  EXPECT_EQ(io.ReadPciConfigWord(0, 31, 3, 0x02), 0x24D3);
  ASSERT_TRUE(isa.ReadIndexedRegister(0x29, value));
  ASSERT_TRUE(isa.WriteIndexedRegister(0x13, 0x70));
  char bios[4] = {};
  ASSERT_TRUE(io.GetBiosModel(0xFE0C1, bios, sizeof bios));

  // One request is expected per call above, in call order, so a call added in between shifts the
  // indices below.
  const auto& sent = channel.requests()->sent;
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0].code, 0x22604Cu);
  // Three 32-bit words, low byte first: port 0x291 becomes 91 02 00 00. The write below has the
  // same layout and carries its value in the third word, at offset 8.
  EXPECT_EQ(sent[0].buffer, (Bytes{0x91, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[1].code, 0x226050u);  // the whole value word travels
  EXPECT_EQ(sent[1].buffer, (Bytes{0x92, 0x02, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0, 0}));
  EXPECT_EQ(sent[2].code, 0x226048u);
  EXPECT_EQ(sent[2].buffer, (Bytes{0, 0, 0, 0, 31, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[3].code, 0x226024u);
  // Five words: index port, data port, register index, a zero word, and the value, which is zero
  // in a read and 0x70 in the write below.
  EXPECT_EQ(sent[3].buffer, (Bytes{0x95, 0x02, 0, 0, 0x96, 0x02, 0, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[4].code, 0x226040u);
  EXPECT_EQ(sent[4].buffer, (Bytes{0x95, 0x02, 0, 0, 0x96, 0x02, 0, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0x70, 0, 0, 0}));
  EXPECT_EQ(sent[5].code, 0x226044u);
  // Address 0xFE0C1 and buffer size 4 as two words, then two zero bytes, ten bytes in all.
  EXPECT_EQ(sent[5].buffer, (Bytes{0xC1, 0xE0, 0x0F, 0, 4, 0, 0, 0, 0, 0}));
  // Only the low byte reaches the hardware; the index is written before the data.
  EXPECT_EQ(device->writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{
                                {0x292, 0xFF}, {0x295, 0x29}, {0x295, 0x13}, {0x296, 0x70}}));
}

TEST(DriverRequests, RepliesDeliverTheLowByte) {
  SimulatedChannel channel(sim::MakeReferenceBoard("QRS"));
  channel.board().AttachPortDevice(std::make_shared<EchoDevice>(), 0x290, 8);
  ISAIo isa;
  isa.IndexPort = 0x295;
  isa.DataPort = 0x296;
  // Starting from all ones proves that the upper 24 bits are cleared too, since the comparison
  // below covers the whole word.
  std::uint32_t value = 0xFFFFFFFF;
  ASSERT_TRUE(isa.ReadIndexedRegister(0x10, value));
  EXPECT_EQ(value, 0x96u ^ 0x5Au);
}

// The parameter picks the back end, so each test of this suite runs once over the driver and once
// over direct access with the same expectations.
class BothLines : public ::testing::TestWithParam<Line> {};

TEST_P(BothLines, BiosCopyNeverWritesTheLastByte) {
  SimulatedChannel channel(sim::MakeReferenceBoard("QRS"), GetParam());
  // 300 characters outrun the 200-byte buffer, so the buffer size must end the copy. Bytes 0 to
  // 198 are filled, and the terminator at 199 is the zero from the caller's own initialiser.
  channel.board().WriteMemory(0xFE0C1, std::string(300, 'A'));
  char buffer[200] = {};
  ASSERT_TRUE(IOInterface().GetBiosModel(0xFE0C1, buffer, sizeof buffer));
  EXPECT_EQ(buffer[198], 'A');
  EXPECT_EQ(buffer[199], '\0');
  EXPECT_EQ(std::string(buffer).size(), 199u);
}

// Unlike the BIOS copy, this read fills the last byte of the buffer as well: 0xFFFF0 + 15 is
// 0xFFFFF. The text below needs its explicit length of 16 because it contains zeros, and it is
// split after \xF0 because the hex escape would otherwise swallow the digits that follow.
TEST_P(BothLines, PhysicalMemoryReadsEveryByteUpToTheEndOfTheBiosArea) {
  SimulatedChannel channel(sim::MakeReferenceBoard("QRS"), GetParam());
  // The reset vector's jump and the BIOS date; the area's very last byte is 0x7A.
  channel.board().WriteMemory(0xFFFF0, std::string("\xEA\x5B\xE0\x00\xF0" "06/23/99\x00\xFC\x7A", 16));
  std::array<std::uint8_t, 16> bytes;
  // The filler differs from every expected byte, so a skipped position shows even where a zero is
  // expected.
  bytes.fill(0x55);
  ASSERT_TRUE(IOInterface().ReadPhysicalMemory(0xFFFF0, bytes));
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 16>{0xEA, 0x5B, 0xE0, 0x00, 0xF0, '0', '6', '/', '2', '3', '/', '9', '9',
                                                 0x00, 0xFC, 0x7A}));
}

TEST_P(BothLines, ReadTheSameBoardAlike) {
  SimulatedChannel channel(sim::MakeReferenceBoard("KTV"), GetParam());
  IOInterface io;
  char buffer[200] = {};
  ASSERT_TRUE(io.GetBiosModel(0xFE0C1, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "KTV-2003 Corvane reference board");
  EXPECT_EQ(io.ReadPciConfigWord(0, 0, 0, 0), 0x1106);
  EXPECT_EQ(io.ReadPciConfigWord(0, 0, 0, 2), 0x3189);
  EXPECT_EQ(io.ReadPciConfigWord(0, 17, 0, 0x88), 0x0801);
  EXPECT_EQ(io.ReadPciConfigWord(0, 5, 0, 0), 0xFFFF);  // nothing there: all ones
  std::uint32_t value = 0;
  ASSERT_TRUE(io.ReadPortByte(0x80, value));
  EXPECT_EQ(value, 0xFFu);
}

TEST_P(BothLines, DelayWaitsOnTheProgramClock) {
  SimulatedChannel channel(sim::MakeReferenceBoard("QRS"), GetParam());
  VirtualClock clock;
  SetCurrentClock(&clock);
  IOInterface().DelayMs(25);
  // The installed clock is a local variable, so it is taken out again before it goes out of scope.
  SetCurrentClock(nullptr);
  EXPECT_EQ(clock.NowMs(), 25);
}

INSTANTIATE_TEST_SUITE_P(Channel, BothLines, ::testing::Values(Line::kDriver, Line::kDirect),
                         [](const auto& p) { return p.param == Line::kDriver ? "Driver" : "Direct"; });

// A test advancing a manual clock while threads sleep on it asks how many
// still wait: a sleeper whose time has come counts no longer, even before it
// has run, so the clock is not moved on past the work it wakes to do.
TEST(VirtualClock, ASleeperWhoseTimeHasComeIsNoLongerCounted) {
  using std::chrono::milliseconds;
  VirtualClock clock(VirtualClock::Mode::kManual);
  // Both sleepers must be registered before the clock moves, hence the wait below. A thread that
  // began its sleep after the last advance would never wake, and its join would hang.
  std::thread soon([&] { clock.SleepMs(100); });
  std::thread later([&] { clock.SleepMs(300); });
  while (clock.Sleepers() < 2) std::this_thread::yield();
  clock.Advance(milliseconds(100));
  // Checked without waiting for the first thread to run: at 100 ms its time has come, and only the
  // 300 ms sleeper still counts.
  EXPECT_EQ(clock.Sleepers(), 1);
  // 100 + 200 reaches the second sleeper's 300 ms exactly, which is enough to wake it.
  clock.Advance(milliseconds(200));
  EXPECT_EQ(clock.Sleepers(), 0);
  soon.join();
  later.join();
}

TEST(DirectLine, PciMechanismOneAddressAndDataPorts) {
  SimulatedChannel channel(sim::MakeReferenceBoard("QRS"), Line::kDirect);
  channel.board().SetTracing(true);
  IOInterface().ReadPciConfigWord(0, 31, 3, 0x22);
  const auto trace = channel.board().Trace();
  ASSERT_EQ(trace.size(), 2u);
  // The address is the enable bit 0x80000000, device 31 << 11 = 0xF800, function 3 << 8 = 0x300,
  // and offset 0x22 rounded down to 0x20.
  EXPECT_EQ(trace[0], (sim::PortAccess{sim::PortAccess::Direction::kOut, 4, 0xCF8, 0x8000FB20}));
  EXPECT_EQ(trace[1].direction, sim::PortAccess::Direction::kIn);
  EXPECT_EQ(trace[1].width, 2);
  // The two offset bits left out of the address select the data port: 0xCFC + 2.
  EXPECT_EQ(trace[1].port, 0xCFE);
}

TEST(DirectLine, IndexedAccessIsIndexThenData) {
  SimulatedChannel channel(sim::MakeReferenceBoard("QRS"), Line::kDirect);
  channel.board().SetTracing(true);
  ISAIo isa;
  isa.IndexPort = 0x2E;
  isa.DataPort = 0x2F;
  std::uint32_t value = 0;
  ASSERT_TRUE(isa.ReadIndexedRegister(0x20, value));
  ASSERT_TRUE(isa.WriteIndexedRegister(0x07, 0x104));
  using D = sim::PortAccess::Direction;
  // The index goes out again for the second access, and 0x104 is cut to its low byte 0x04 on the
  // way to the port.
  EXPECT_EQ(channel.board().Trace(), (std::vector<sim::PortAccess>{{D::kOut, 1, 0x2E, 0x20},
                                                                     {D::kIn, 1, 0x2F, 0xFF},
                                                                     {D::kOut, 1, 0x2E, 0x07},
                                                                     {D::kOut, 1, 0x2F, 0x04}}));
}

}  // namespace
}  // namespace corvane
