/*
 * A written byte is stored whole for reading back, and its duty code is looked up in the chipset's
 * table to give the machine's throttle percentage.
 */
#include "sim/chipset/ThrottleRegister.h"

namespace corvane::sim {
namespace throttle_layout {
namespace {

// Indexed by duty code; code 0 means full speed in each of these tables, even with the enable bit
// set.
constexpr std::array<double, 8> kAscendingEighths{100, 12.5, 25, 37.5, 50, 62.5, 75, 87.5};
constexpr std::array<double, 8> kDescendingEighths{100, 87.5, 75, 62.5, 50, 37.5, 25, 12.5};
constexpr std::array<double, 16> kSixteenths{100,   0,    6.25,  18.75, 31.25, 37.5, 43.75, 50,
                                             56.25, 62.5, 68.75, 75,    75,    81.25, 87.5, 93.75};

}  // namespace

const ThrottleLayout kSiS962{0x10, 1, 0x07, kAscendingEighths};
const ThrottleLayout kNForce2{0x10, 1, 0x07, kDescendingEighths};
const ThrottleLayout kICH5Apm{0x08, 0, 0x07, kAscendingEighths};
const ThrottleLayout kVia{0x10, 0, 0x0F, kSixteenths};

}  // namespace throttle_layout

ThrottleRegister::ThrottleRegister(const ThrottleLayout& layout, std::shared_ptr<Machine> machine)
    : layout_(layout), machine_(std::move(machine)) {}

std::uint8_t ThrottleRegister::Read(std::uint16_t) { return value_; }

void ThrottleRegister::Write(std::uint16_t, std::uint8_t value) {
  value_ = value;
  double share = 100.0;
  // 0x16 enables with code 3: 37.5 % on SiS 962, 62.5 % on nForce2. The mask keeps the index
  // inside the table.
  if (value & layout_.enableBit) share = layout_.shares[(value >> layout_.codeShift) & layout_.codeMask];
  if (machine_) machine_->SetThrottlePercent(share);
}

void ThrottleRegister::Reset() { Write(0, 0x00); }

}  // namespace corvane::sim
