#pragma once
// The SMBus host of VIA's VT8233A, VT8235 and VT8237 south bridges: Intel's
// register layout with VIA's status handling. The three behave identically:
// one implementation, three named classes.

#include "hw/smbus/SmbusHostIo.h"

namespace corvane {

class ViaSmbusIo : public SmbusHostIo {
 public:
  using SmbusHostIo::SmbusHostIo;

  void ClearStatus() override;
  bool IsByteDone() override;
  bool IsBusy() override;
  bool IsReady() override;
  bool IsCompleted() override;
  unsigned ReadBlock(std::span<int> buffer, unsigned command, unsigned count) override;
  unsigned WriteBlock(std::span<const int> values, unsigned command, unsigned count) override;
  bool ReadByte(unsigned& value, unsigned command) override;
  void WriteByte(unsigned value, unsigned command) override;

 private:
  enum class Transfer { kByte, kBlock };
  // Every transfer opens by clearing the status and stopping whatever still
  // runs; false when the controller stays busy.
  bool Open(Transfer transfer);
  // And closes by clearing the status until the controller is no longer busy.
  void Close();
  // A status bit, asked only when the controller shows ready.
  bool ReadyAndStatusBit(std::uint32_t bit);
  // Waits for the completion; false when the controller reports that the
  // device did not answer, or when the bound passes.
  bool WaitCompleted();
};

class VIA8233AI2CIo final : public ViaSmbusIo {
 public:
  explicit VIA8233AI2CIo(std::uint8_t slaveAddress) : ViaSmbusIo(slaveAddress) {}
};
class VIA8235I2CIo final : public ViaSmbusIo {
 public:
  explicit VIA8235I2CIo(std::uint8_t slaveAddress) : ViaSmbusIo(slaveAddress) {}
};
class VIA8237I2CIo final : public ViaSmbusIo {
 public:
  explicit VIA8237I2CIo(std::uint8_t slaveAddress) : ViaSmbusIo(slaveAddress) {}
};

}  // namespace corvane
