#pragma once
// An SMBus host controller of the south bridge, as its clients (the clock
// generator and the temperature sensor) drive it. The object holds only the
// device's bus address; all state lives in the controller. Controllers take no
// lock: clients hold BusLock around every call of ReadBlock, WriteBlock,
// ReadByte and WriteByte.
//
// Block buffers hold one byte value per element, indexed by the device's
// command (register) number: a transfer starting at command c uses elements
// c, c+1, ... and never an element past the end of the span.

#include <cstdint>
#include <memory>
#include <span>

#include "hw/channel/IOInterface.h"

namespace corvane {

class I2CIo : public IOInterface {
 public:
  explicit I2CIo(std::uint8_t slaveAddress) : SlaveAddress(slaveAddress) {}
  virtual ~I2CIo() = default;

  // The device's 8-bit write address (read/write bit clear).
  std::uint8_t SlaveAddress;

  // Status primitives the transfers are built from.
  virtual void ClearStatus() = 0;
  virtual bool IsByteDone() = 0;
  virtual bool IsBusy() = 0;
  virtual bool IsReady() = 0;
  virtual bool IsCompleted() = 0;

  // Reads up to `count` bytes from `command` on into buffer[command], ...;
  // count 0 takes the count from the device where the controller can. Stops at
  // the end of `buffer`. Returns the number of elements stored.
  virtual unsigned ReadBlock(std::span<int> buffer, unsigned command, unsigned count) = 0;
  // Writes values[command] .. values[command + count - 1] from `command` on.
  // Returns the number of bytes written.
  virtual unsigned WriteBlock(std::span<const int> values, unsigned command, unsigned count) = 0;
  // One byte-data read; false, and `value` left as it was, when the device did not answer.
  virtual bool ReadByte(unsigned& value, unsigned command) = 0;
  // One byte-data write.
  virtual void WriteByte(unsigned value, unsigned command) = 0;
};

// The controller for the chipset code DetectSmbusHost found, talking to the
// device at `slaveAddress`; null for a code without a controller class. Where
// discovery found the kernel's adapter for the controller (KernelSmbusAdapter),
// the transactions go through that adapter instead, whatever the code.
std::unique_ptr<I2CIo> CreateSmbusHost(std::int16_t chipset, std::uint8_t slaveAddress);

}  // namespace corvane
