#pragma once
// Vcore and Vdimm overvoltage through south-bridge GPIO pins. Two pins encode
// each step (0-3): bit 0 + 2 x bit 1. The two chipsets differ only in where
// the GPIO block is and which pins carry the steps, so one class does the
// work and each chip is a row.
//
// Thread-safety: every operation that touches the pins holds the object's
// lock, so a mode button and the protection thread never split each other's
// read-modify-write. MeasureVcore waits without it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "hw/channel/BoardSettings.h"
#include "hw/channel/GpioVoltIo.h"

namespace corvane {

// Reads the hardware monitor's core voltage; false when it cannot.
using VcoreReader = std::function<bool(double& volts)>;

namespace gpio {

// One pin: a bit of the register at `reg` (offset from the GPIO base).
struct Pin {
  std::uint8_t reg;
  std::uint8_t mask;
};

// The two pins of a step. `alsoSetWithHigh` are bits of the high pin's
// register that are set whenever the high pin is set and left alone when it
// is cleared.
struct StepPins {
  Pin low;
  Pin high;
  std::uint8_t alsoSetWithHigh = 0;
};

// A byte written to the GPIO block before every Vcore write.
struct KeyWrite {
  std::uint8_t reg;
  std::uint8_t value;
};

struct GpioChip {
  std::string_view chipName;
  std::string_view description;
  std::uint8_t pciDevice;  // bus 0, function 0: the chipset's identity
  std::uint16_t vendorId;
  std::uint16_t deviceId;
  std::uint8_t baseDevice;  // bus 0, function 0: where the GPIO I/O base is announced
  std::uint8_t baseRegister;
  std::span<const std::int32_t> gpioRegs;
  StepPins vcore;
  StepPins vdimm;
  std::optional<KeyWrite> beforeVcoreWrite;
  std::uint32_t settleMs;
};

extern const GpioChip kSiS962;
extern const GpioChip kICH5;

}  // namespace gpio

class ChipsetGpioVoltIo : public GpioVoltIo {
 public:
  void SetVcoreStep(int step) override;
  void SetVdimm(double volts) override;
  bool Detect() override;
  double GetNominalVcore() override;
  double MeasureVcore() override;
  double GetVdimm() override;
  void ApplyVcoreStep(int step) override;
  void ApplyVdimmStep(int step) override;
  void RestoreVcore() override;
  void RestoreVdimm() override;

 protected:
  // Reads the board's settings; with Vcore control on a board that carries
  // this chipset, measures the nominal core voltage through `readVcore`.
  ChipsetGpioVoltIo(const gpio::GpioChip& chip, const BoardSettings& settings, VcoreReader readVcore);

 private:
  bool IdentityMatches() const;
  std::uint32_t GpioBase() const;
  std::uint32_t ReadGpio(std::uint8_t reg) const;
  void WriteGpio(std::uint8_t reg, std::uint32_t value) const;
  int ReadStep(const gpio::StepPins& pins) const;
  void WriteStep(const gpio::StepPins& pins, int step) const;
  void WriteVcoreStepLocked(int step);
  void WriteVdimmForVoltsLocked(double volts);
  double NominalVcoreLocked();

  const gpio::GpioChip& chip_;
  VcoreReader readVcore_;
  std::mutex mutex_;
};

class SIS962GpioVoltIo final : public ChipsetGpioVoltIo {
 public:
  explicit SIS962GpioVoltIo(const BoardSettings& settings, VcoreReader readVcore = {})
      : ChipsetGpioVoltIo(gpio::kSiS962, settings, std::move(readVcore)) {}
};

class ICH5GpioVoltIo final : public ChipsetGpioVoltIo {
 public:
  explicit ICH5GpioVoltIo(const BoardSettings& settings, VcoreReader readVcore = {})
      : ChipsetGpioVoltIo(gpio::kICH5, settings, std::move(readVcore)) {}
};

// The first four comma-separated numbers of `list` (point as decimal
// separator); entries that are missing or not numbers count as 0.
std::array<double, 4> ParseStepList(std::string_view list);

}  // namespace corvane
