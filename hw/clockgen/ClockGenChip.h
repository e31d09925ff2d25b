#pragma once
// What every clock generator shares: the host controller it owns (bus address
// 0xD2), the register image its operations work on, the board tests of its
// Detect (north-bridge kind, board code, host family) and the bus access under
// BusLock. The ICS and Cypress members build on it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hw/channel/Channel.h"
#include "hw/channel/I2cClockGenIo.h"
#include "hw/channel/PciMchIo.h"
#include "hw/smbus/I2CIo.h"

namespace corvane {

namespace clockgen {

// The clock generator's 8-bit write address on the SMBus.
constexpr std::uint8_t kSlaveAddress = 0xD2;
// An operation's local copy of the chip's registers: entry r mirrors register r.
constexpr std::size_t kImageSize = 32;
using RegisterImage = std::array<int, kImageSize>;
// Cypress byte-data transfers address register r with command 0x80 + r.
constexpr unsigned kByteCommand = 0x80;
// Cypress chips hold the bus this long after their last transfer.
constexpr std::uint32_t kCypressSettleMs = 10;

// The north bridge a member needs: found at all, and of which platform.
enum class NorthBridgeKind : std::uint8_t { kAny, kP4, kK7 };
// SMBus host families by chipset code: Intel 100-299, VIA 300-499, SiS 500-699.
enum class HostFamily : std::uint8_t { kIntel, kVia, kSis };
bool HostInFamily(std::int16_t chipset, HostFamily family);

// The value a decimal display shows to 0.1 MHz.
double RoundMhz(double mhz);
// f × cpuDivider / divider to 0.1 MHz; 0.0 for a divider of 0.
double DividedMhz(double fsbMhz, unsigned cpuDivider, unsigned divider);

// The nominal FSB of a board running at `fsbMhz`: the value that stands for
// the nearest of the bus classes 100, 133, 166 and 200 (`classValues`, in that
// order), so an underclocked or overclocked bus keeps its class.
double NearestFsbClass(double fsbMhz, const std::array<double, 4>& classValues);
// A bus clock a board can run: a number, and at least 60 MHz.
bool RunnableFsb(double mhz);
// The PLL counter for a computed value, rounded to a whole number (halves away
// from zero): nothing when it is not a number or lies outside 1 to `highest`,
// so a counter the PLL does not have is never written nor wrapped.
std::optional<unsigned> PllCounter(double value, unsigned highest);

}  // namespace clockgen

// What a clock generator's Detect checks about the board besides its chip.
struct ClockGenBoard {
  const PciMchIo* northBridge = nullptr;  // found by the north-bridge probe
  std::string boardModelCode;
};

// The host controller for the clock generator on this board's SMBus: null when
// no host is identified or it is one the clock generators are not used with
// (the nVidia hosts).
std::unique_ptr<I2CIo> CreateClockGenHost();

class ClockGenChip : public I2cClockGenIo {
 public:
  // A bus no board runs (below 60 MHz, not a number) is refused before any
  // counter is computed; true when the PLL was written.
  bool SetFsbMhz(double mhz) final;

 protected:
  ClockGenChip(std::string_view name, std::string_view description, ClockGenBoard board,
               std::unique_ptr<I2CIo> host);

  // Detect's board tests, each failing at once: the north bridge (present, of
  // the kind), the board code (empty: any), the host family.
  bool BoardQualifies(clockgen::NorthBridgeKind northBridge, std::string_view boardCode,
                      clockgen::HostFamily family) const;

  // Block transfers of the image from register `first` on; the number of
  // registers moved. The caller holds BusLock.
  unsigned ReadRegisters(clockgen::RegisterImage& image, unsigned first, unsigned count);
  unsigned WriteRegisters(const clockgen::RegisterImage& image, unsigned first, unsigned count);
  // A locked block read into a fresh image; the number of registers delivered.
  unsigned ReadLocked(clockgen::RegisterImage& image, unsigned first, unsigned count);
  // Byte-data access to one register. The caller holds BusLock.
  bool ReadRegisterByte(unsigned reg, unsigned& value);
  void WriteRegisterByte(unsigned reg, unsigned value);
  // Waits the Cypress settle time. The caller holds BusLock.
  void Settle();

  // A Cypress Detect: the host, identification byte `expected` in `reg`, the board tests.
  bool DetectByByte(unsigned reg, unsigned expected, clockgen::NorthBridgeKind northBridge,
                    clockgen::HostFamily family);

  // Cypress access: each takes BusLock and settles before releasing it.
  // One register by byte-data read; 0 when the chip does not answer.
  unsigned ReadSettled(unsigned reg);
  // Reads `reg` and writes change(value) back; nothing when the read failed.
  template <class Change>
  void RewriteRegister(unsigned reg, Change change) {
    BusLockGuard lock;
    unsigned value = 0;
    if (ReadRegisterByte(reg, value)) WriteRegisterByte(reg, change(value));
    Settle();
  }
  // Reads the whole chip and writes it back with change(image) applied;
  // nothing when the read did not deliver registers 0 to needed - 1.
  // True when it wrote.
  template <class Change>
  bool RewriteChip(unsigned needed, Change change) {
    clockgen::RegisterImage image{};
    BusLockGuard lock;
    const unsigned count = ReadRegisters(image, 0, 0);
    const bool complete = count >= needed;
    if (complete) {
      change(image);
      WriteRegisters(image, 0, count);
    }
    Settle();
    return complete;
  }

  // Programs the PLL for a runnable bus; true when the chip was written.
  virtual bool ProgramFsb(double mhz) = 0;

  // The board's nominal FSB, fixed by the first reading of `read` that is a real
  // bus; until then each call reads again and a failed reading gives 0.
  template <class Read>
  double FixedNominalFsb(Read read) {
    if (fixedNominal_ >= clockgen::kLowestRealFsbMhz) return fixedNominal_;
    const double nominal = read();
    if (nominal < clockgen::kLowestRealFsbMhz) return 0.0;
    fixedNominal_ = nominal;
    return nominal;
  }
  // This object has programmed the PLL: the PLL no longer tells the board's class.
  bool PllWritten() const { return pllWritten_; }

  ClockGenBoard board_;

 private:
  // Read and set by the mode, sampling and control threads.
  std::atomic<double> fixedNominal_{0.0};
  std::atomic<bool> pllWritten_{false};
};

}  // namespace corvane
