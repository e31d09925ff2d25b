#pragma once
// The SMBus host of Intel's ICH2, ICH4 and ICH5 south bridges. The three
// behave identically: one implementation, three named classes.

#include "hw/smbus/SmbusHostIo.h"

namespace corvane {

class IntelIchSmbusIo : public SmbusHostIo {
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
  // Clears the status until the controller shows idle; false when it never does.
  bool ClearUntilReady();
  // The same with a pause after each clear, as around block transfers.
  bool ClearUntilReadyPaced();
  void SetLastByteFlag();
  // A byte read as one batch; `seenReady`: the controller has just shown
  // ready, so the batch starts the transfer at once.
  bool ReadByteBatched(unsigned& value, unsigned command, bool seenReady);
  // The rest of a byte read once it has answered: completion, data, closing clear.
  bool FinishRead(unsigned& value);
  // Polls the status until `bit` shows; false when the controller reports
  // that the device did not answer, or when the bound passes.
  bool WaitStatus(std::uint32_t bit);
};

class IntelICH2Io final : public IntelIchSmbusIo {
 public:
  explicit IntelICH2Io(std::uint8_t slaveAddress) : IntelIchSmbusIo(slaveAddress) {}
};
class IntelICH4Io final : public IntelIchSmbusIo {
 public:
  explicit IntelICH4Io(std::uint8_t slaveAddress) : IntelIchSmbusIo(slaveAddress) {}
};
class IntelICH5Io final : public IntelIchSmbusIo {
 public:
  explicit IntelICH5Io(std::uint8_t slaveAddress) : IntelIchSmbusIo(slaveAddress) {}
};

}  // namespace corvane
