#pragma once
// The monitor's fan outputs and tachometers by board channel: 1 to 3 name one,
// and so do higher ones on a monitor that reaches its channels by number and
// has them (a hwmon device's pwm4 and on); any other channel (0: none on this
// board) does nothing, as does a missing monitor.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/BoardChannels.h"
#include "hw/channel/PciCPUThrottIo.h"
#include "hw/monitor/ISAHwMonitorIo.h"

namespace corvane {

// What each fan output was last seen holding through the operations below: the
// duty last written, or last read back, or nothing known (a write or read that
// failed, an output in the chip's own control). A read that overlaps a write of
// the same output tells nothing: the write's duty stands. Any thread.
class FanDutyLedger {
 public:
  FanDutyLedger() = default;
  // A copy speaks of another owner's registers: it starts knowing nothing.
  FanDutyLedger(const FanDutyLedger&) {}
  FanDutyLedger& operator=(const FanDutyLedger&) { return *this; }

  // The output of `channel` was last seen holding `duty`.
  bool Holds(int channel, int duty) const;

  // Before a read: the output's count of writes, to pass to Read().
  std::uint32_t WritesSoFar(int channel) const;
  // A read began after `writes` writes showed `duty` (none: it failed).
  void Read(int channel, std::uint32_t writes, std::optional<int> duty);
  void Written(int channel, std::optional<int> duty);

 private:
  // Outputs 1 to kOutputs are kept; others are never known.
  static constexpr int kOutputs = 16;
  // The count of writes in the high half, the duty + 1 in the low (0: unknown).
  std::atomic<std::uint64_t>* Slot(int channel) const;
  mutable std::array<std::atomic<std::uint64_t>, kOutputs> seen_{};
};

// The duty of the output, or `current` when there is none to read. With a
// ledger, what it reads is noted there.
int ReadFanDuty(ISAHwMonitorIo* monitor, int channel, int current, FanDutyLedger* ledger = nullptr);
void WriteFanDuty(ISAHwMonitorIo* monitor, int channel, int duty, FanDutyLedger* ledger = nullptr);
// 0 when there is no tachometer to read.
int ReadFanRpm(ISAHwMonitorIo* monitor, int channel);
// Reads ahead, for the calling thread, the registers that the duty and speed
// readings of the board's CPU and system fans read and the ports that the
// throttling's reading reads (either may be null).
std::unique_ptr<ReadAhead> ReadSampleAhead(const ISAHwMonitorIo* monitor, const BoardChannels& channels,
                                           const PciCPUThrottIo* throttle);

}  // namespace corvane
