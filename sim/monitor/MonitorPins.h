#pragma once
// The analogue side of a hardware monitor chip: its temperature inputs,
// tachometer inputs, voltage inputs and fan outputs, and how the board wires
// them to the machine. An input the board wires to the machine follows it; any
// other input holds a fixed value that tests set through the back doors.
// Also the conversions from physical quantities to the chips' register codes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "sim/physics/Machine.h"

namespace corvane::sim {

// The supply rails a monitor measures, in the order of the program's voltage operations.
enum class Rail : std::uint8_t { kVcore, kVin1, kVin2, kPlus5V, kPlus12V, kMinus12V, kMinus5V, kVbat, kStandby5V };
constexpr std::size_t kRailCount = 9;

// Channels are numbered 1 to 3 as on the chips; index 0 of each array is channel 1.
struct MonitorWiring {
  std::array<std::optional<Probe>, 3> temperatures{};
  std::array<std::optional<FanId>, 3> tachometers{};
  std::array<std::optional<FanId>, 3> fanOutputs{};
  // The input the board wires to the memory voltage, if any. The core voltage
  // always reaches the Vcore input.
  std::optional<Rail> memoryVoltage = std::nullopt;
};

// A voltage input's scaling on the board: the rail reaches the pin through the
// divider Ra (top) / Rb (bottom); Rb = 0 means no divider. A negative rail's
// divider is tied to the chip's reference voltage instead of ground.
struct VoltageInput {
  double ra;
  double rb;
  bool negative;
};

// Volts per count of every voltage input.
constexpr double kVoltLsb = 0.016;
// What an open temperature input reads: full scale.
constexpr double kOpenInputC = 127.0;

// Volts at the chip's pin for `railVolts` through `input`.
double PinVolts(const VoltageInput& input, double railVolts, double referenceVolts);
// The 8-bit converter code for a pin voltage, rounded, 0..255.
std::uint8_t VoltageCode(double pinVolts);
// A temperature in whole degrees, two's complement, rounded and clamped to -128..127.
std::uint8_t TemperatureByte(double celsius);
// A tachometer count: 1350000 / (rpm * divisor), rounded; 255 when the fan is
// too slow to count (or stands), never below 1 for a turning fan.
std::uint8_t FanCount(double rpm, unsigned divisor);

class MonitorPins {
 public:
  // Nominal rails, open temperature inputs, standing fans, nothing wired.
  MonitorPins();

  void Connect(std::shared_ptr<Machine> machine, const MonitorWiring& wiring);

  // Back doors, in physical units; each takes that input off the machine.
  // Without one, the Vcore input and the memory-voltage input follow the
  // machine's regulators once it is connected.
  void SetTemperature(int channel, double celsius);  // channel 1..3
  void SetFanRpm(int channel, double rpm);            // channel 1..3
  void SetRail(Rail rail, double volts);

  double TemperatureC(int channel) const;
  double FanRpm(int channel) const;
  double RailVolts(Rail rail) const;
  // The automatic curve's temperature source for input `channel`: the probe it
  // is wired to, or its fixed value.
  void SourceCurve(int channel, AutoCurve& curve) const;
  // Hands the output's drive to the fan it is wired to (nothing when unwired).
  void Drive(int channel, const FanDrive& drive) const;

 private:
  static bool Valid(int channel) { return channel >= 1 && channel <= 3; }

  std::shared_ptr<Machine> machine_;
  MonitorWiring wiring_;
  std::array<double, 3> temperatures_;
  std::array<double, 3> fanRpms_{};
  std::array<double, kRailCount> rails_;
  std::array<bool, kRailCount> railsHeld_{};  // set through the back door
};

}  // namespace corvane::sim
