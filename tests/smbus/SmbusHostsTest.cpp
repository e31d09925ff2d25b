// The SMBus host controller classes against the simulated controllers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "hw/smbus/I2CIo.h"
#include "hw/smbus/nVidiaCK8Io.h"
#include "tests/smbus/SmbusRig.h"

namespace corvane {
namespace {

using sim::PortAccess;
using sim::SmbusHostFamily;
using testing::SmbusRig;

// Runs each SMBus host class against a simulated controller of its family and checks both what the
// caller gets back and what reached the device or the ports. A Family entry pairs the model to
// simulate with the chipset code that selects the class, and HostRig builds the two around one
// register device. The parameterized suites hold the behaviour that several hosts share, each
// listing the hosts it applies to, and the single tests after them pin down port sequences
// peculiar to one family. Time is virtual in the rigs, so the limits on waiting are measured in
// simulated milliseconds.
struct Family {
  const char* name;
  SmbusHostFamily family;
  // Passed to CreateSmbusHost, while `family` chooses the simulated controller; the two have to
  // match for a transfer to work.
  std::int16_t code;
};
constexpr Family kIch5{"Ich5", SmbusHostFamily::kIntelIch, 103};
constexpr Family kIch2{"Ich2", SmbusHostFamily::kIntelIch, 101};
constexpr Family kVt8237{"Vt8237", SmbusHostFamily::kVia, 303};
constexpr Family kVt8233A{"Vt8233A", SmbusHostFamily::kVia, 301};
constexpr Family kCk8{"Ck8", SmbusHostFamily::kNvidiaCk8, 902};
constexpr Family kSis962{"Sis962", SmbusHostFamily::kSis962, 501};

std::string FamilyName(const ::testing::TestParamInfo<Family>& info) { return info.param.name; }

struct HostRig : SmbusRig {
  // The base class is built first, so the controller, the device and SmbusBaseAddress are in place
  // before the host is created.
  explicit HostRig(const Family& f) : SmbusRig(f.family), host(CreateSmbusHost(f.code, kDeviceAddress8)) {}
  std::unique_ptr<I2CIo> host;
};

// Port traffic to one register of the controller.
std::vector<PortAccess> Accesses(const std::vector<PortAccess>& trace, PortAccess::Direction direction,
                                 std::uint16_t port) {
  // Matches keep the order of the trace, so an index into the result is also an order in time.
  std::vector<PortAccess> found;
  std::copy_if(trace.begin(), trace.end(), std::back_inserter(found),
               [&](const PortAccess& a) { return a.direction == direction && a.port == port; });
  return found;
}
constexpr auto kIn = PortAccess::Direction::kIn;
constexpr auto kOut = PortAccess::Direction::kOut;

TEST(SmbusHostFactory, EveryListedCodeHasItsClassAndNoOtherCodeHasOne) {
  for (std::int16_t code : std::initializer_list<std::int16_t>{101, 102, 103, 301, 302, 303, 501, 902}) {
    auto host = CreateSmbusHost(code, 0x98);
    ASSERT_NE(host, nullptr) << code;
    EXPECT_EQ(host->SlaveAddress, 0x98);
  }
  // Codes next to listed ones, such as 104 after 103 and 901 before 902, must give null and not
  // the neighbour's class.
  for (std::int16_t code : std::initializer_list<std::int16_t>{0, 100, 104, 901, 502, -1}) EXPECT_EQ(CreateSmbusHost(code, 0x98), nullptr) << code;
}

// --- every family ---

class EveryHost : public ::testing::TestWithParam<Family> {};

TEST_P(EveryHost, BlockReadFillsTheBufferFromTheCommandOn) {
  HostRig rig(GetParam());
  std::array<int, 32> buffer{};
  // The command is also the index of the first element filled: registers 5 to 7 land in buffer[5]
  // to buffer[7]. Register i holds 0xA0 + i, so a shifted read would show in the values.
  EXPECT_EQ(rig.host->ReadBlock(buffer, 5, 3), 3u);
  EXPECT_EQ(buffer[5], 0xA5);
  EXPECT_EQ(buffer[6], 0xA6);
  EXPECT_EQ(buffer[7], 0xA7);
  EXPECT_EQ(buffer[8], 0);
}

TEST_P(EveryHost, StuckControllerEndsEveryOperationWithinItsBound) {
  HostRig rig(GetParam());
  // The controller stays busy for the whole test, so each operation has to give up by its own time
  // limit.
  rig.controller->SetStuckBusy(true);
  std::array<int, 32> buffer{};
  unsigned value = 0x5A;
  std::int64_t start = rig.NowMs();
  EXPECT_FALSE(rig.host->ReadByte(value, 0x01));
  // A failed read must leave the caller's variable as it was.
  EXPECT_EQ(value, 0x5Au);
  EXPECT_LT(rig.NowMs() - start, 1000);
  start = rig.NowMs();
  EXPECT_EQ(rig.host->ReadBlock(buffer, 0, 4), 0u);
  EXPECT_LT(rig.NowMs() - start, 1000);
  start = rig.NowMs();
  EXPECT_EQ(rig.host->WriteBlock(buffer, 0, 4), 0u);
  EXPECT_LT(rig.NowMs() - start, 1000);
  start = rig.NowMs();
  // WriteByte returns nothing, so its failure shows only in the elapsed time and in the two checks
  // at the end.
  rig.host->WriteByte(0x01, 0x02);
  EXPECT_LT(rig.NowMs() - start, 1000);
  EXPECT_EQ(rig.controller->TransfersStarted(), 0);
  EXPECT_TRUE(rig.device->byteWrites.empty());
}

TEST_P(EveryHost, BlockWriteSendsTheValuesFromTheCommandOn) {
  HostRig rig(GetParam());
  const std::array<int, 8> values{0, 0, 0x11, 0x22, 0x33, 0, 0, 0};
  // The source is indexed by the command as well: command 2 with count 3 sends values[2] to
  // values[4], and the zeros around them must stay behind.
  EXPECT_EQ(rig.host->WriteBlock(values, 2, 3), 3u);
  if (GetParam().family == SmbusHostFamily::kNvidiaCk8) {
    // No block write sequence on this host: byte-data writes, one per register.
    using W = testing::RegisterDevice::ByteWrite;
    EXPECT_EQ(rig.device->byteWrites, (std::vector<W>{{2, 0x11}, {3, 0x22}, {4, 0x33}}));
    return;
  }
  ASSERT_EQ(rig.device->blockWrites.size(), 1u);
  EXPECT_EQ(rig.device->blockWrites[0].command, 2);
  EXPECT_EQ(rig.device->blockWrites[0].bytes, (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, EveryHost, ::testing::Values(kIch5, kIch2, kVt8237, kVt8233A, kCk8, kSis962),
                         FamilyName);

// --- the hosts that ask the device for the count ---

class CountingHost : public ::testing::TestWithParam<Family> {};

TEST_P(CountingHost, AnnouncedCountNeverRunsPastTheBuffer) {
  HostRig rig(GetParam());
  rig.device->announcedCount = 0xFF;
  // Eight elements beyond the 32 given to the host keep the value -1, so a write past the span is
  // seen here instead of damaging other memory.
  std::array<int, 40> storage;
  storage.fill(-1);
  const std::span<int> buffer(storage.data(), 32);
  const std::int64_t start = rig.NowMs();
  // Count 0 asks the device, which announces 255. From command 4 only 32 - 4 = 28 elements are
  // left, so the read is cut to 28 and the last one filled is buffer[31].
  EXPECT_EQ(rig.host->ReadBlock(buffer, 4, 0), 28u);
  EXPECT_LT(rig.NowMs() - start, 1000);
  EXPECT_EQ(buffer[4], 0xA4);
  EXPECT_EQ(buffer[31], 0xA0 + 31);
  for (std::size_t i = 32; i < storage.size(); ++i) EXPECT_EQ(storage[i], -1) << i;
}

INSTANTIATE_TEST_SUITE_P(Hosts, CountingHost, ::testing::Values(kIch5, kVt8237, kCk8), FamilyName);

// --- byte access ---

class ByteHost : public ::testing::TestWithParam<Family> {};

TEST_P(ByteHost, ReadsAndWritesByteData) {
  HostRig rig(GetParam());
  unsigned value = 0;
  EXPECT_TRUE(rig.host->ReadByte(value, 0x10));
  EXPECT_EQ(value, 0xB0u);
  // WriteByte takes the value first and the register second, the reverse of the order in the
  // recorded ByteWrite.
  rig.host->WriteByte(0x42, 0x20);
  using W = testing::RegisterDevice::ByteWrite;
  EXPECT_EQ(rig.device->byteWrites, (std::vector<W>{{0x20, 0x42}}));
}

TEST_P(ByteHost, UnansweredAddressGivesFalseAndKeepsTheValue) {
  HostRig rig(GetParam());
  // The bus is keyed by the 7-bit address, 0xD2 >> 1 = 0x69.
  rig.board().Smbus().Detach(SmbusRig::kDeviceAddress8 >> 1);
  unsigned value = 0x5A;
  EXPECT_FALSE(rig.host->ReadByte(value, 0x10));
  EXPECT_EQ(value, 0x5Au);
  // The controller is left ready for the next transfer.
  rig.board().Smbus().Attach(SmbusRig::kDeviceAddress8 >> 1, rig.device);
  EXPECT_TRUE(rig.host->ReadByte(value, 0x10));
  EXPECT_EQ(value, 0xB0u);
}

// A device that does not answer ends a block transfer with the controller's
// device-error status, well before the wait's bound.
class BlockHost : public ::testing::TestWithParam<Family> {};

TEST_P(BlockHost, UnansweredAddressEndsBlockTransfersEarly) {
  HostRig rig(GetParam());
  rig.board().Smbus().Detach(SmbusRig::kDeviceAddress8 >> 1);
  std::array<int, 32> buffer{};
  std::int64_t start = rig.NowMs();
  EXPECT_EQ(rig.host->ReadBlock(buffer, 0, 3), 0u);
  // The limit is a tenth of the one for a stuck controller, so a host that merely waits out its
  // time would fail here.
  EXPECT_LT(rig.NowMs() - start, 100);
  start = rig.NowMs();
  EXPECT_EQ(rig.host->WriteBlock(buffer, 0, 3), 0u);
  EXPECT_LT(rig.NowMs() - start, 100);
}

INSTANTIATE_TEST_SUITE_P(Hosts, BlockHost, ::testing::Values(kIch5, kVt8237, kSis962), FamilyName);

INSTANTIATE_TEST_SUITE_P(Hosts, ByteHost, ::testing::Values(kIch5, kVt8237, kCk8), FamilyName);

// Code 501 has a host class, but byte access through it does nothing on the bus: a caller sees a
// failed read, and a write is dropped without a report.
TEST(Sis962Host, ByteAccessAnswersFalseWithoutABusTransfer) {
  HostRig rig(kSis962);
  unsigned value = 0x5A;
  EXPECT_FALSE(rig.host->ReadByte(value, 0x10));
  EXPECT_EQ(value, 0x5Au);
  rig.host->WriteByte(0x42, 0x20);
  EXPECT_EQ(rig.controller->TransfersStarted(), 0);
}

// --- Intel block read details ---

TEST(IntelHost, SingleByteBlockReadStartsWithTheLastByteFlagAndSetsNoOther) {
  HostRig rig(kIch5);
  rig.device->announcedCount = 1;
  rig.board().SetTracing(true);
  std::array<int, 32> buffer{};
  EXPECT_EQ(rig.host->ReadBlock(buffer, 0, 1), 1u);
  const auto controls = Accesses(rig.board().Trace(), kOut, SmbusRig::kBase + 2);
  ASSERT_EQ(controls.size(), 1u);
  // 0x74 is the usual start value 0x54 with the last-byte flag 0x20 added. The only byte is also
  // the last, so the flag has to go out with the start, and no second control write may follow.
  EXPECT_EQ(controls[0].value, 0x74u);
  EXPECT_EQ(buffer[0], 0xA0);
}

TEST(IntelHost, ThreeByteBlockReadSetsTheLastByteFlagJustBeforeTheThirdByte) {
  HostRig rig(kIch5);
  rig.board().SetTracing(true);
  std::array<int, 32> buffer{};
  EXPECT_EQ(rig.host->ReadBlock(buffer, 0, 3), 3u);
  int blockReads = 0;
  std::vector<int> flagAfterReads;
  bool started = false;
  for (const PortAccess& a : rig.board().Trace()) {
    // Reads of the block data port are counted as the trace goes by, so each later control write
    // can be placed between two bytes.
    if (a.direction == kIn && a.port == SmbusRig::kBase + 7) ++blockReads;
    if (a.direction == kOut && a.port == SmbusRig::kBase + 2) {
      if (!started) {
        EXPECT_EQ(a.value, 0x54u);
        started = true;
      } else {
        // Only the flag is checked on writes after the start; the other bits are left open.
        EXPECT_EQ(a.value & 0x20u, 0x20u);
        flagAfterReads.push_back(blockReads);
      }
    }
  }
  // Exactly one flag write, after two bytes were read: the controller must know that the third
  // byte is the last before that byte is transferred.
  EXPECT_EQ(flagAfterReads, std::vector<int>{2});
  EXPECT_EQ(buffer[2], 0xA2);
}

TEST(IntelHost, CountZeroTakesTheDevicesCountAndTheCompletionEndsTheTransfer) {
  HostRig rig(kIch5);
  rig.device->announcedCount = 4;
  std::array<int, 32> buffer{};
  // The four announced bytes fill buffer[2] to buffer[5], and buffer[6] stays 0.
  EXPECT_EQ(rig.host->ReadBlock(buffer, 2, 0), 4u);
  EXPECT_EQ(buffer[5], 0xA5);
  EXPECT_EQ(buffer[6], 0);
  // Asked for five, the device sends three: the controller's completion ends it.
  rig.device->announcedCount = 3;
  buffer.fill(0);
  EXPECT_EQ(rig.host->ReadBlock(buffer, 0, 5), 3u);
  EXPECT_EQ(buffer[2], 0xA2);
  EXPECT_EQ(buffer[3], 0);
}

// --- VIA and SiS block read details ---

TEST(ViaHost, BlockReadLeavesHostControlInElementZero) {
  HostRig rig(kVt8237);
  unsigned value = 0;
  ASSERT_TRUE(rig.host->ReadByte(value, 0x00));  // host control now holds the byte-data protocol
  std::array<int, 32> buffer{};
  EXPECT_EQ(rig.host->ReadBlock(buffer, 8, 3), 3u);
  // The read fills elements 8 to 10, yet element 0 changes too: it receives the host control value
  // 0x08 left by the byte read above. A caller cannot keep data of its own there across a block
  // read.
  EXPECT_EQ(buffer[0], 0x08);
  EXPECT_EQ(buffer[8], 0xA8);
  EXPECT_EQ(buffer[10], 0xAA);
}

TEST(Sis962Host, BlockReadFirstWritesTheCountToCommandEight) {
  HostRig rig(kSis962);
  rig.board().SetTracing(true);
  std::array<int, 32> buffer{};
  EXPECT_EQ(rig.host->ReadBlock(buffer, 11, 2), 2u);
  ASSERT_EQ(rig.device->blockWrites.size(), 1u);
  EXPECT_EQ(rig.device->blockWrites[0].command, 8);
  // The block write carries one byte, the count 2 that was asked for; the read itself then goes to
  // command 11.
  EXPECT_EQ(rig.device->blockWrites[0].bytes, std::vector<std::uint8_t>{2});
  EXPECT_EQ(rig.device->blockReads, std::vector<std::uint8_t>{11});
  EXPECT_EQ(buffer[11], 0xAB);
  EXPECT_EQ(buffer[12], 0xAC);
  EXPECT_EQ(buffer[13], 0);
  const auto trace = rig.board().Trace();
  const auto at = [&](std::uint16_t port, std::uint32_t value) {
    // An access that is not found gives the length of the trace, so a count that was never written
    // cannot pass as the earlier one.
    return std::find(trace.begin(), trace.end(), PortAccess{kOut, 1, port, value}) - trace.begin();
  };
  EXPECT_LT(at(0x0508, 2), at(0x0505, 11));  // the count goes out before the read's command
}

// --- nVidia status codes ---

class StatusStub final : public sim::PortDevice {
 public:
  // Every port of the window returns the same status and writes are dropped, so the host sees
  // exactly the value the test sets.
  std::uint8_t Read(std::uint16_t) override { return status; }
  void Write(std::uint16_t, std::uint8_t) override {}
  std::uint8_t status = 0;
};

TEST(NvidiaHost, BusyAndCompletedOnlyOnTheirExactStatusValues) {
  testing::SimulatedChannel channel(std::make_unique<sim::Board>("TST"), testing::Line::kDirect);
  auto stub = std::make_shared<StatusStub>();
  channel.board().AttachPortDevice(stub, 0x0500, 0x40);
  SmbusBaseAddress = 0x0500;
  nVidiaCK8Io host(0x98);
  struct Case {
    std::uint8_t status;
    bool busy, completed;
  };
  // The whole byte is compared, not single bits: 0x1B and 0x9A each differ from the busy value
  // 0x1A by one bit and are not busy. A test of bit 0x80 alone would wrongly take 0x9A, 0x81 and
  // 0xC0 for completed.
  for (const Case& c : {Case{0x1A, true, false}, Case{0x1B, false, false}, Case{0x9A, false, false},
                        Case{0x80, false, true}, Case{0x81, false, false}, Case{0xC0, false, false},
                        Case{0x00, false, false}}) {
    stub->status = c.status;
    EXPECT_EQ(host.IsBusy(), c.busy) << int(c.status);
    EXPECT_EQ(host.IsCompleted(), c.completed) << int(c.status);
  }
}

}  // namespace
}  // namespace corvane
