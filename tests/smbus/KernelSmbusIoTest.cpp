// The host class that goes through the kernel's i2c-dev adapter, against the
// simulated board's adapter served by the helper's SMBus server: the same
// buffers as the port-level hosts (from the command on, bounded by the
// buffer, the count actually delivered), with SMBus block transfers and with
// the I2C block transfers that stand in where the adapter lacks them.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "hw/smbus/KernelSmbusIo.h"
#include "sim/ReferenceBoards.h"
#include "tests/smbus/SmbusRig.h"
#include "tests/support/KernelSmbusChannel.h"

namespace corvane {
namespace {

namespace smbus = driver::smbus;

struct Adapter {
  const char* name;
  std::uint32_t functions;
};
const Adapter kI801{"SmbusBlock", sim::kI801Functions};
const Adapter kI2cBlockOnly{"I2cBlockOnly", sim::kI801Functions & ~(smbus::kFuncReadBlock | smbus::kFuncWriteBlock)};

class KernelHost : public ::testing::TestWithParam<Adapter> {
 protected:
  KernelHost() : channel_(sim::MakeReferenceBoard("QRS"), {}, GetParam().functions) {
    channel_.board().Smbus().Attach(0x69, device_);
  }
  std::unique_ptr<KernelSmbusIo> Host(std::uint8_t address8 = 0xD2) {
    return std::make_unique<KernelSmbusIo>(channel_.smbus()->AdapterNumber(), address8);
  }

  testing::KernelSmbusChannel channel_;
  std::shared_ptr<testing::RegisterDevice> device_ = std::make_shared<testing::RegisterDevice>();
};

TEST_P(KernelHost, BlockReadsStoreFromTheCommandOnWhatTheDeviceSentAndTheBufferHolds) {
  auto host = Host();
  std::array<int, 32> buffer{};
  EXPECT_EQ(host->ReadBlock(buffer, 5, 3), 3u);
  EXPECT_EQ(buffer[5], 0xA5);
  EXPECT_EQ(buffer[7], 0xA7);
  EXPECT_EQ(buffer[8], 0);
  // Asked for more than the device sends: the count delivered.
  buffer.fill(0);
  EXPECT_EQ(host->ReadBlock(buffer, 10, 6), 3u);
  EXPECT_EQ(buffer[13], 0);
  // The device's own count past the buffer's end: cut at the end.
  device_->announcedCount = 30;
  std::array<int, 40> storage;
  storage.fill(-1);
  EXPECT_EQ(host->ReadBlock(std::span<int>(storage.data(), 32), 4, 0), 28u);
  EXPECT_EQ(storage[4], 0xA4);
  EXPECT_EQ(storage[31], 0xA0 + 31);
  for (std::size_t i = 32; i < storage.size(); ++i) EXPECT_EQ(storage[i], -1) << i;
}

TEST_P(KernelHost, BlockWritesSendTheValuesFromTheCommandOn) {
  auto host = Host();
  const std::array<int, 8> values{0, 0, 0x11, 0x22, 0x33, 0, 0, 0};
  EXPECT_EQ(host->WriteBlock(values, 2, 3), 3u);
  EXPECT_EQ(host->WriteBlock(values, 6, 5), 2u);  // bounded by the values given
  ASSERT_EQ(device_->blockWrites.size(), 2u);
  EXPECT_EQ(device_->blockWrites[0].command, 2);
  EXPECT_EQ(device_->blockWrites[0].bytes, (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
  EXPECT_EQ(device_->blockWrites[1].bytes, (std::vector<std::uint8_t>{0, 0}));
}

TEST_P(KernelHost, ByteDataReadsAndWritesAndAnUnansweredAddressKeepsTheValue) {
  auto host = Host();
  unsigned value = 0;
  ASSERT_TRUE(host->ReadByte(value, 0x12));
  EXPECT_EQ(value, 0xB2u);
  host->WriteByte(0x5A, 0x12);
  EXPECT_EQ(device_->registers[0x12], 0x5A);
  auto sensor = Host(0x98);  // allowed, but QRS's LM90 detached: nobody answers
  channel_.board().Smbus().Detach(0x4C);
  value = 0x77;
  EXPECT_FALSE(sensor->ReadByte(value, 0x01));
  EXPECT_EQ(value, 0x77u);
  EXPECT_FALSE(host->ReadByte(value, 0x100));  // no such command
}

INSTANTIATE_TEST_SUITE_P(Adapters, KernelHost, ::testing::Values(kI801, kI2cBlockOnly),
                         [](const ::testing::TestParamInfo<Adapter>& adapter) { return adapter.param.name; });

TEST(KernelHostWithoutBlocks, AnAdapterWithNeitherBlockKindTransfersNothing) {
  testing::KernelSmbusChannel channel(sim::MakeReferenceBoard("QRS"), {},
                                      smbus::kFuncByteData | smbus::kFuncWordData);
  KernelSmbusIo host(channel.smbus()->AdapterNumber(), 0xD2);
  std::array<int, 32> buffer{};
  EXPECT_EQ(host.ReadBlock(buffer, 0, 0), 0u);
  EXPECT_EQ(host.WriteBlock(buffer, 0, 4), 0u);
  for (const auto& sent : channel.requests().sent) EXPECT_NE(sent.code, driver::kSmbusTransaction);
}

}  // namespace
}  // namespace corvane
