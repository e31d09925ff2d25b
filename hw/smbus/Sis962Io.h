#pragma once
// The SMBus host of SiS's 962 south bridge: block transfers only, the data
// bytes in registers of their own from +8 on.

#include "hw/smbus/SmbusHostIo.h"

namespace corvane {

class Sis962Io final : public SmbusHostIo {
 public:
  using SmbusHostIo::SmbusHostIo;

  void ClearStatus() override;
  bool IsByteDone() override;
  bool IsBusy() override;
  bool IsReady() override;
  bool IsCompleted() override;
  // Tells the device the count (a one-byte block write to its command 8), then
  // reads that many bytes from `command` on. Count 0 reads nothing: this host
  // does not ask the device for a count.
  unsigned ReadBlock(std::span<int> buffer, unsigned command, unsigned count) override;
  unsigned WriteBlock(std::span<const int> values, unsigned command, unsigned count) override;
  // Byte transfers are not driven on this host: ReadByte answers false and
  // leaves `value` alone; WriteByte does nothing.
  bool ReadByte(unsigned& value, unsigned command) override;
  void WriteByte(unsigned value, unsigned command) override;

 private:
  bool ClearUntilReadyPaced();
  // Starts the block transfer and waits for its completion; false when the
  // device did not answer, or when the bound passes.
  bool StartAndWait();
};

}  // namespace corvane
