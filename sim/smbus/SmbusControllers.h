#pragma once
// Models of the south bridges' SMBus host controllers, as port devices at the
// controller's I/O base. Each turns its register traffic into whole transfers
// on the board's SmbusBus. A transfer takes simulated time on the program clock
// (one byte on the wire about 0.1 ms at 100 kHz), so busy and completion show
// in the status register while it runs. An address nobody answers ends the
// transfer with the controller's device-error (NACK) status.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "hw/channel/Clock.h"
#include "sim/Board.h"
#include "sim/smbus/SmbusDevice.h"

namespace corvane::sim {

// One byte on the wire at 100 kHz: eight data bits and the acknowledge.
constexpr Nanos kSmbusByteTime{90'000};

// A fault switch another thread may flip while the model runs (a scenario's
// fault, set from whichever thread advances the simulated machine).
class FaultSwitch {
 public:
  FaultSwitch() = default;
  FaultSwitch(const FaultSwitch& other) : on_(other.On()) {}
  FaultSwitch& operator=(const FaultSwitch& other) {
    Set(other.On());
    return *this;
  }
  bool On() const { return on_.load(std::memory_order_relaxed); }
  void Set(bool on) { on_.store(on, std::memory_order_relaxed); }
  explicit operator bool() const { return On(); }

 private:
  std::atomic<bool> on_{false};
};

// What every controller model shares: the bus, the clock and the faults.
class SmbusController : public PortDevice {
 public:
  SmbusController(SmbusBus& bus, std::uint16_t base) : bus_(&bus), base_(base) {}
  // Fault: the controller shows busy for good and starts nothing (and goes on
  // with a transfer it had started once the fault ends). Any thread may set it.
  void SetStuckBusy(bool stuck) { stuckBusy_.Set(stuck); }
  // Number of transfers the controller has started.
  int TransfersStarted() const { return started_; }
  // The I/O base its registers are decoded at.
  std::uint16_t Base() const { return base_; }

 protected:
  // Power-on state of a model: a fresh one on the same bus, keeping the faults.
  template <class Model>
  static void PowerOn(Model& model) {
    Model fresh(*model.bus_, model.base_);
    fresh.stuckBusy_ = model.stuckBusy_;
    fresh.started_ = model.started_;
    model = fresh;
  }

 protected:
  SmbusDevice* Device(std::uint8_t address8) const { return bus_->Find(static_cast<std::uint8_t>(address8 >> 1)); }
  static Nanos Now() { return CurrentClock().Now(); }
  static Nanos After(std::size_t bytes) { return Now() + kSmbusByteTime * static_cast<std::int64_t>(bytes); }
  // The register a port addresses, as an offset from the base.
  std::uint16_t Offset(std::uint16_t port) const { return static_cast<std::uint16_t>(port - base_); }

  SmbusBus* bus_;
  std::uint16_t base_;
  FaultSwitch stuckBusy_;
  int started_ = 0;
};

// Intel ICH2/ICH4/ICH5 SMBus host (and the register layout VIA shares):
// +0 host status, +2 host control, +3 command, +4 transmit slave address,
// +5 data 0, +6 data 1, +7 block data. Block transfers go byte by byte through
// the block data register, each byte handed over with the byte-done status.
class IchSmbusController final : public SmbusController {
 public:
  using SmbusController::SmbusController;
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  void Reset() override;

 private:
  enum class Phase { kIdle, kWire, kByteHeld, kDone };
  void Settle();
  void Start(std::uint8_t control);
  void Land();
  void ByteDoneCleared();
  void Fail();
  void FinishBlock();
  void Finish(std::uint8_t statusBits);

  std::uint8_t status_ = 0, control_ = 0, command_ = 0, address_ = 0, data0_ = 0, data1_ = 0, block_ = 0;
  bool inUse_ = false;
  std::uint8_t pendingStatus_ = 0;  // what a byte-data transfer ends with
  Phase phase_ = Phase::kIdle;
  Nanos landsAt_{0};
  bool reading_ = false, blockMode_ = false;
  std::vector<std::uint8_t> bytes_;  // block read: the data bytes; block write: those sent so far
  std::size_t next_ = 0;             // block: index of the byte on the wire
  std::size_t count_ = 0;            // block: bytes in the transfer
};

// VIA VT8233A/VT8235/VT8237 SMBus host: the same registers as the Intel one,
// but block data goes through a 32-byte buffer (its pointer reset by reading
// host control) and a transfer runs to its end without byte handshakes.
// A controller whose transfer ends at one moment with one status: VIA,
// nVidia CK8 and SiS 962.
class TimedSmbusController : public SmbusController {
 public:
  using SmbusController::SmbusController;

 protected:
  // Opens a transfer that ends with `failedStatus` one byte time from now
  // unless the caller schedules another end; false while the host is busy
  // (a transfer running, or stuck by a fault).
  bool BeginTransfer(std::uint8_t failedStatus);
  // The running transfer's status once its end has come, then nothing.
  std::optional<std::uint8_t> TakeDoneStatus();
  bool Busy() const { return stuckBusy_ || doneAt_.has_value(); }

  // The registers a transfer reads from and lands in: the byte of a byte-data
  // transfer, the count of a block, and the block's data bytes.
  struct TransferRegisters {
    std::uint8_t& byte;
    std::uint8_t& count;
    std::span<std::uint8_t> block;
  };
  enum class Protocol { kByteData, kBlock };
  // Carries out a byte-data or block transfer with the device at `address8`
  // (8-bit form; `reading` gives the direction). True when the device took
  // part: its end is then scheduled, and the caller sets the status it ends with.
  bool Transfer(Protocol protocol, bool reading, std::uint8_t address8, std::uint8_t command,
                TransferRegisters registers);

  std::optional<Nanos> doneAt_;
  std::uint8_t doneStatus_ = 0;
};

class ViaSmbusController final : public TimedSmbusController {
 public:
  using TimedSmbusController::TimedSmbusController;
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  void Reset() override;

 private:
  void Settle();
  void Start(std::uint8_t control);

  std::uint8_t status_ = 0, control_ = 0, command_ = 0, address_ = 0, data0_ = 0, data1_ = 0;
  bool inUse_ = false;
  std::array<std::uint8_t, 32> buffer_{};
  std::size_t pointer_ = 0;
};

// nVidia CK8 SMBus host: +0 protocol (writing one starts it, 0 clears the
// status), +1 status (0x1A while the bus is busy, 0x80 done, 0x80 | 0x10 when
// the address was not acknowledged), +2 address (8-bit form; the direction is
// in the protocol), +3 command, +4 data (data bytes +4 onward), +0x24 block count.
class Ck8SmbusController final : public TimedSmbusController {
 public:
  using TimedSmbusController::TimedSmbusController;
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  void Reset() override;

 private:
  void Settle();
  void Start(std::uint8_t protocol);

  std::uint8_t protocol_ = 0, status_ = 0, address_ = 0, command_ = 0, count_ = 0;
  std::array<std::uint8_t, 32> data_{};
};

// SiS 962 SMBus host: +0 status (bit 0 busy, bit 1 device error, bit 3
// completed, bit 4 byte done; write one to clear), +3 host control (bit 4
// start, bits 2:0 protocol), +4 address (read/write in bit 0), +5 command,
// +7 block count, +8 onward one register per data byte.
class Sis962SmbusController final : public TimedSmbusController {
 public:
  using TimedSmbusController::TimedSmbusController;
  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  void Reset() override;

 private:
  void Settle();
  void Start(std::uint8_t control);

  std::uint8_t status_ = 0, control_ = 0, address_ = 0, command_ = 0, count_ = 0;
  std::array<std::uint8_t, 32> data_{};
};

enum class SmbusHostFamily { kIntelIch, kVia, kNvidiaCk8, kSis962 };

// Attaches the family's controller at `base`, wired to the board's SmbusBus.
std::shared_ptr<SmbusController> AttachSmbusController(Board& board, SmbusHostFamily family, std::uint16_t base);

}  // namespace corvane::sim
