#pragma once
// The chipsets' CPU clock throttling registers. Every member reads one byte
// register that holds an enable bit and a duty code; the code indexes the
// chipset's table of run-time percentages, code 0 meaning throttling off.
// The members differ only in data (identity, register, bits, table, how a code
// is written), so one class does the work and each chip is a row.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "hw/channel/PciCPUThrottIo.h"

namespace corvane {

namespace throttle {

// How a duty code reaches the register.
enum class WriteRule : std::uint8_t {
  kReplace,          // the whole byte: fixed bits, plus the enable bit and the code when the code is not 0
  kReadModifyWrite,  // the kept bits of the register as read, plus the enable bit and the code when not 0
};

struct ThrottleChip {
  std::uint8_t pciDevice;  // bus 0, function 0
  std::uint16_t vendorId;
  std::uint16_t deviceId;
  // A fixed I/O port, or (when `ioBaseRegister` is set) an offset from the
  // I/O base in that PCI configuration register of the same function.
  std::uint16_t port;
  std::optional<std::uint8_t> ioBaseRegister = std::nullopt;
  std::uint8_t enableBit;
  std::uint8_t codeShift;
  std::uint8_t codeMask;  // after the shift
  WriteRule rule;
  std::uint8_t fixedBits = 0;  // kReplace: always written
  std::uint8_t keptBits = 0;   // kReadModifyWrite: kept from the register
  std::span<const double> percentTable;
};

extern const ThrottleChip kSiS962;
extern const ThrottleChip kNForce2;
extern const ThrottleChip kICH5Lpc;
extern const ThrottleChip kVIA8235;
extern const ThrottleChip kVIA8237;

}  // namespace throttle

class ChipsetCPUThrottIo : public PciCPUThrottIo {
 public:
  bool Detect() override;
  double GetThrottlePercent() override;
  bool SetThrottlePercent(double percent) override;
  std::vector<std::uint32_t> ThrottlePercentPorts() const override { return {RegisterPort()}; }

  // The chipset's run-time percentage of each duty code.
  const std::span<const double> PercentTable;
  // The I/O base the throttle register hangs off (VIA chipsets; 0 elsewhere).
  std::uint16_t AcpiIoBase = 0;

 protected:
  explicit ChipsetCPUThrottIo(const throttle::ThrottleChip& chip) : PercentTable(chip.percentTable), chip_(chip) {}

 private:
  std::uint32_t RegisterPort() const;
  std::uint32_t ReadRegister() const;
  std::uint8_t CodeByte(std::size_t code) const;

  const throttle::ThrottleChip& chip_;
  // Callers on two threads (modes, protection) must not split a read-modify-write.
  std::mutex mutex_;
};

class SiS962CPUThrottIo final : public ChipsetCPUThrottIo {
 public:
  SiS962CPUThrottIo() : ChipsetCPUThrottIo(throttle::kSiS962) {}
};

class nForce2CPUThrottIo final : public ChipsetCPUThrottIo {
 public:
  nForce2CPUThrottIo() : ChipsetCPUThrottIo(throttle::kNForce2) {}
};

class ICH5LPCCPUThrottIo final : public ChipsetCPUThrottIo {
 public:
  ICH5LPCCPUThrottIo() : ChipsetCPUThrottIo(throttle::kICH5Lpc) {}
};

class VIA8235CPUThrottIo final : public ChipsetCPUThrottIo {
 public:
  VIA8235CPUThrottIo() : ChipsetCPUThrottIo(throttle::kVIA8235) {}
};

class VIA8237CPUThrottIo final : public ChipsetCPUThrottIo {
 public:
  VIA8237CPUThrottIo() : ChipsetCPUThrottIo(throttle::kVIA8237) {}
};

}  // namespace corvane
