#pragma once
// The SMBus of a south bridge whose host controller a kernel driver owns,
// reached through that driver's i2c-dev adapter: each operation is one whole
// SMBus transaction (byte data, or block data where the adapter lacks SMBus
// block transfers, I2C block data carrying the same bytes). The kernel
// completes each transaction before answering, so the status primitives
// always show a controller that is idle and done.

#include <cstdint>
#include <optional>

#include "hw/smbus/I2CIo.h"

namespace corvane {

class KernelSmbusIo final : public I2CIo {
 public:
  KernelSmbusIo(std::uint32_t adapter, std::uint8_t slaveAddress) : I2CIo(slaveAddress), adapter_(adapter) {}

  void ClearStatus() override {}
  bool IsByteDone() override { return true; }
  bool IsBusy() override { return false; }
  bool IsReady() override { return true; }
  bool IsCompleted() override { return true; }
  unsigned ReadBlock(std::span<int> buffer, unsigned command, unsigned count) override;
  unsigned WriteBlock(std::span<const int> values, unsigned command, unsigned count) override;
  bool ReadByte(unsigned& value, unsigned command) override;
  void WriteByte(unsigned value, unsigned command) override;

 private:
  // A transaction with this device; none for a command past 0xFF.
  std::optional<driver::SmbusTransaction> Transaction(std::uint8_t readWrite, unsigned command,
                                                      std::uint8_t size) const;
  // The adapter's functionality word, asked once.
  std::uint32_t Functions();

  std::uint32_t adapter_;
  std::optional<std::uint32_t> functions_;
};

}  // namespace corvane
