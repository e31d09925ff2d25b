#pragma once
// The National Semiconductor LM90 on the SMBus at 0x98, wired to the
// processor's thermal diode. It owns the host controller it is reached
// through, made for the south bridge DetectSmbusHost finds; without one the
// sensor is never detected and touches neither the bus nor BusLock.

#include <atomic>
#include <memory>
#include <optional>

#include "hw/channel/I2cTempSensorIo.h"
#include "hw/smbus/I2CIo.h"

namespace corvane {

class NSLM90Io final : public I2cTempSensorIo {
 public:
  NSLM90Io();

  // Manufacturer ID 0x01 at register 0xFE.
  bool Detect() override;
  int ReadLocalTemperature() override;
  // A failed read repeats the last good reading (0 before the first).
  int ReadRemoteTemperature() override;
  // The diode's reading less the processor's correction byte; none when the
  // sensor did not answer.
  std::optional<int> TryReadRemoteTemperature() override;

  // The host controller; null when the south bridge has none this program drives.
  std::unique_ptr<I2CIo> SmbusHost;

 private:
  std::atomic<int> lastGood_{0};
  // The processor function at 0:24.3 is AMD's; known after the first answer. Under BusLock.
  std::optional<bool> amdProcessor_;
};

// The 8-bit (write) bus address of the LM90.
constexpr std::uint8_t kLm90BusAddress = 0x98;

// Whether the processor function at 0:24.3 is an AMD processor's; nothing when
// the request failed (an absent function answers all ones, a failed request 0).
std::optional<bool> ProcessorFunctionIsAmd();
// The correction byte of the AMD processor's diode: the low byte of the word at
// register 0xE5 of its function at 0:24.3; 0 where the read finds all ones.
int ProcessorDiodeCorrection();

}  // namespace corvane
