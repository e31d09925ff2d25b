#pragma once
// The simulated board's SMBus as a kernel driver that owns the host controller
// presents it through i2c-dev: an adapter that carries out whole transactions
// on the board's bus, with the functionality word of i2c-i801 (byte, byte
// data, word data, SMBus block and I2C block transfers) unless told another.
// As on the wire, an I2C block transfer carries the bytes of the device's
// block transfer raw: a read gets the count byte first, a write's first byte
// is taken by the device as the count.
//
// It is adapter N of the simulated kernel's tree (sim/kernel/KernelSmbus.h):
// the board's bus is behind it only when N's name carries the base of the
// board's SMBus controller (the nForce's other controller has nothing on its
// bus). As the kernel refuses to select an address whose device one of its
// drivers is bound to, so does this adapter, looking at the tree's bindings
// at each transaction.

#include <cstdint>
#include <string>

#include "hw/channel/SmbusAdapter.h"
#include "sim/Board.h"

namespace corvane::sim {

constexpr std::uint32_t kI801Functions = driver::smbus::kFuncByte | driver::smbus::kFuncByteData |
                                         driver::smbus::kFuncWordData | driver::smbus::kFuncReadBlock |
                                         driver::smbus::kFuncWriteBlock | driver::smbus::kFuncReadI2cBlock |
                                         driver::smbus::kFuncWriteI2cBlock;

class KernelAdapter final : public SmbusAdapter {
 public:
  // Adapter `number` of the tree below `sysfsRoot`.
  KernelAdapter(Board& board, std::string sysfsRoot, std::uint32_t number, std::uint32_t functions = kI801Functions);

  std::uint32_t Functions() override { return functions_; }
  SmbusOutcome Transfer(driver::SmbusTransaction& transaction) override;

 private:
  bool Supports(const driver::SmbusTransaction& t) const;

  Board& board_;
  std::string sysfsRoot_;
  std::uint32_t number_;
  std::uint32_t functions_;
  bool reachesBoard_;  // the board's controller is this adapter's
};

}  // namespace corvane::sim
