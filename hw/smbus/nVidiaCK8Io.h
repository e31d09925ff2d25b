#pragma once
// The SMBus host of nVidia's CK8 (nForce) south bridges: a protocol register
// that starts a transfer, a status register with whole-value codes, one data
// register. The address register takes the 8-bit address unchanged; the
// direction is part of the protocol.

#include "hw/smbus/SmbusHostIo.h"

namespace corvane {

class nVidiaCK8Io final : public SmbusHostIo {
 public:
  using SmbusHostIo::SmbusHostIo;

  void ClearStatus() override;
  bool IsByteDone() override;
  bool IsBusy() override;
  bool IsReady() override;
  bool IsCompleted() override;
  unsigned ReadBlock(std::span<int> buffer, unsigned command, unsigned count) override;
  // Byte-data writes of values[command] .. values[command + count - 1] from
  // `command` on; returns the number written.
  unsigned WriteBlock(std::span<const int> values, unsigned command, unsigned count) override;
  bool ReadByte(unsigned& value, unsigned command) override;
  void WriteByte(unsigned value, unsigned command) override;

 private:
  bool ClearUntilReady();
  // A byte-data write; false when the controller never got ready for it.
  bool WriteByteData(unsigned value, unsigned command);
  // A register write followed by the controller's settling pause.
  void OutPaced(std::uint32_t offset, std::uint32_t value);
};

}  // namespace corvane
