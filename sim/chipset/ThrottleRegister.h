#pragma once
// A south bridge's CPU clock throttling register: one byte at an I/O port that
// holds an enable bit and a duty code. While the enable bit is set the
// chipset runs the processor's clock only for the code's share of the time.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "sim/Board.h"
#include "sim/physics/Machine.h"

namespace corvane::sim {

struct ThrottleLayout {
  std::uint8_t enableBit;
  std::uint8_t codeShift;
  std::uint8_t codeMask;          // after the shift
  std::span<const double> shares;  // percent of time the clock runs, by duty code
};

// The chipsets' layouts, from their datasheets.
namespace throttle_layout {
// SiS 962 and nForce2: bit 4 enables, bits 3-1 the duty in eighths.
extern const ThrottleLayout kSiS962;
extern const ThrottleLayout kNForce2;
// ICH5's APM control port 0xB2 keeps the byte written; the board firmware
// takes 0x88 + code as "throttle to that step" and 0x80 as "off".
extern const ThrottleLayout kICH5Apm;
// VIA VT8235/VT8237: bit 4 enables, bits 3-0 the duty in sixteenths.
extern const ThrottleLayout kVia;
}  // namespace throttle_layout

class ThrottleRegister final : public PortDevice {
 public:
  ThrottleRegister(const ThrottleLayout& layout, std::shared_ptr<Machine> machine);

  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  // Power-on: 0, throttling off.
  void Reset() override;

 private:
  const ThrottleLayout& layout_;
  std::shared_ptr<Machine> machine_;
  std::uint8_t value_ = 0;
};

}  // namespace corvane::sim
