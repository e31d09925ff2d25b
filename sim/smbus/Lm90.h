#pragma once
// A remote-diode temperature sensor on the SMBus, modelled on the National
// Semiconductor LM90: byte-data registers, temperatures in whole degrees
// Celsius as two's-complement bytes (local: the board, remote: the processor's
// thermal diode), manufacturer ID at 0xFE and die revision at 0xFF. Other
// makers' sensors of the same register layout differ only in those two bytes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "sim/smbus/SmbusDevice.h"

namespace corvane::sim {

class Machine;

struct SensorIdentity {
  std::uint8_t manufacturerId;
  std::uint8_t dieRevision;
};
constexpr SensorIdentity kLm90Identity{0x01, 0x21};
// A sensor of another maker at the same address (manufacturer ID 0x41).
constexpr SensorIdentity kOtherMakerSensorIdentity{0x41, 0x41};

// 7-bit SMBus address of the sensor (0x98 in 8-bit form).
constexpr std::uint8_t kLm90Address = 0x4C;

class Lm90 final : public SmbusDevice {
 public:
  // `diodeOffsetC`: how much hotter than the processor its diode reads.
  explicit Lm90(std::shared_ptr<Machine> machine, double diodeOffsetC = 0.0,
                SensorIdentity identity = kLm90Identity);

  std::optional<std::uint8_t> ReadByteData(std::uint8_t command) override;
  bool WriteByteData(std::uint8_t command, std::uint8_t value) override;
  void Reset() override;

  // Fault: the sensor stops acknowledging its address (and answers again on true).
  void SetAnswering(bool answering) { answering_ = answering; }

 private:
  std::shared_ptr<Machine> machine_;
  double diodeOffsetC_;
  SensorIdentity identity_;
  std::atomic<bool> answering_{true};
  // Configuration, conversion rate and the four limits (read at 0x03..0x08).
  std::array<std::uint8_t, 6> settings_{};
};

}  // namespace corvane::sim
