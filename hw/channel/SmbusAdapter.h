#pragma once
// An SMBus adapter as the kernel presents it through i2c-dev: whole
// transactions (the controller's registers stay the kernel driver's), and a
// word of the transaction kinds it can perform. The helper serves the program's
// transactions through one; the simulated board has one of its own.

#include <cstdint>

#include "hw/channel/DriverProtocol.h"

namespace corvane {

// What became of a transaction.
enum class SmbusOutcome {
  kDone,
  kFailed,       // the device did not answer, or the adapter cannot perform the kind
  kAddressHeld,  // the kernel refused the address: one of its drivers is bound to the device there
};

class SmbusAdapter {
 public:
  virtual ~SmbusAdapter() = default;
  // The functionality word (driver::smbus::kFunc... bits).
  virtual std::uint32_t Functions() = 0;
  // Performs `transaction` (its adapter field is not looked at); a read's data
  // lands in its data, which is left as it was unless the outcome is kDone.
  virtual SmbusOutcome Transfer(driver::SmbusTransaction& transaction) = 0;
};

}  // namespace corvane
