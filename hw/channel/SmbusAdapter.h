#pragma once
// An SMBus adapter as the kernel presents it through i2c-dev: whole
// transactions (the controller's registers stay the kernel driver's), and a
// word of the transaction kinds it can perform. The helper serves the program's
// transactions through one; the simulated board has one of its own.

#include <cstdint>

#include "hw/channel/DriverProtocol.h"

namespace corvane {

class SmbusAdapter {
 public:
  virtual ~SmbusAdapter() = default;
  // The functionality word (driver::smbus::kFunc... bits).
  virtual std::uint32_t Functions() = 0;
  // Performs `transaction` (its adapter field is not looked at); a read's data
  // lands in its data. False when the adapter reports a failure (the device
  // did not answer, the kind is not supported).
  virtual bool Transfer(driver::SmbusTransaction& transaction) = 0;
};

}  // namespace corvane
