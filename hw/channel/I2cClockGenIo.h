#pragma once
// The SMBus clock generator that makes the front-side-bus clock. Each member
// class owns the host controller object it talks through and takes BusLock
// around each inner bus transaction, so a composite operation is not atomic as
// a whole; callers hold no lock. Frequencies are MHz.

#include <memory>
#include <string>

namespace corvane {

class I2CIo;

namespace clockgen {
// A PLL reading this low comes from a failed read, not from a running bus; no
// board runs a bus clock this low either.
constexpr double kLowestRealFsbMhz = 60.0;
}  // namespace clockgen

class I2cClockGenIo {
 public:
  virtual ~I2cClockGenIo();
  I2cClockGenIo(const I2cClockGenIo&) = delete;
  I2cClockGenIo& operator=(const I2cClockGenIo&) = delete;

  // Short chip name and descriptive text, set by each member's constructor.
  std::string ChipName;
  std::string ChipDescription;
  // The SMBus host controller the chip is reached through, talking to bus
  // address 0xD2; null where the board has no host the clock generators use.
  std::unique_ptr<I2CIo> SmbusHost;

  virtual unsigned GetCpuDivider() = 0;
  virtual unsigned GetAgpDivider() = 0;
  virtual unsigned GetPciDivider() = 0;
  // PLL divider M and counter N as read from the chip.
  virtual unsigned GetPllM() = 0;
  virtual unsigned GetPllN() = 0;
  // The chip is present and may be used on this board (north-bridge kind, host
  // family, board code). Some members initialise the chip here.
  virtual bool Detect() = 0;
  // Programs the chip's timer register.
  virtual void SetWatchdogTime(unsigned seconds) = 0;
  // Sets or clears the chip's timer enable bits.
  virtual void EnableWatchdog(bool on) = 0;
  // The board's nominal FSB; callers truncate it and compare with 100, 133, 166, 200.
  virtual double GetNominalFsbMhz() = 0;
  // Programs the PLL for the requested FSB, without a read-back. A bus no board
  // runs or a counter the PLL does not have is refused; true when the chip was
  // written.
  virtual bool SetFsbMhz(double mhz) = 0;
  // The current FSB from the PLL values, rounded to 0.1 MHz.
  virtual double GetFsbMhz() = 0;
  // The AGP and PCI clocks for the given FSB, rounded to 0.1 MHz.
  virtual double GetAgpMhz(double fsbMhz) = 0;
  virtual double GetPciMhz(double fsbMhz) = 0;

 protected:
  I2cClockGenIo();
  explicit I2cClockGenIo(std::unique_ptr<I2CIo> host);
};

}  // namespace corvane
