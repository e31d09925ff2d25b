/*
 * Turns a board channel number into a call on the fan monitor, and keeps a lock-free record of the
 * duty each output was last seen holding. Duty reads and writes pass through the two dispatch
 * helpers, then report their outcome to the ledger when the caller gave one. Each ledger slot
 * packs a write count and a duty into one atomic word, so both change together. A read takes the
 * count before touching the device and hands it back afterwards, which lets the ledger drop a
 * result that a write has overtaken.
 */
#include "engine/FanChannels.h"

#include "hw/monitor/IndexedHwMonitorIo.h"

namespace corvane {
namespace {

// The monitor, where it reaches its channels by number and has this one
// (perhaps beyond the numbered three); null otherwise.
IndexedHwMonitorIo* Indexed(ISAHwMonitorIo* monitor, int channel) {
  // The cast of a null monitor gives null, so callers need no check of their own first.
  auto* indexed = dynamic_cast<IndexedHwMonitorIo*>(monitor);
  return indexed && channel >= 1 && channel <= indexed->ChannelCount() ? indexed : nullptr;
}

// Whether the output could be read (or written): false also for a channel
// the monitor does not have.
bool GetDuty(ISAHwMonitorIo& monitor, int channel, int& duty) {
  if (IndexedHwMonitorIo* indexed = Indexed(&monitor, channel)) return indexed->GetFanDuty(channel, duty);
  switch (channel) {
    case 1: return monitor.GetFanDuty1(duty);
    case 2: return monitor.GetFanDuty2(duty);
    case 3: return monitor.GetFanDuty3(duty);
    default: return false;
  }
}

bool SetDuty(ISAHwMonitorIo& monitor, int channel, int duty) {
  if (IndexedHwMonitorIo* indexed = Indexed(&monitor, channel)) return indexed->SetFanDuty(channel, duty);
  switch (channel) {
    case 1: return monitor.SetFanDuty1(duty);
    case 2: return monitor.SetFanDuty2(duty);
    case 3: return monitor.SetFanDuty3(duty);
    default: return false;
  }
}

constexpr int kCountShift = 32;
constexpr std::uint64_t kDutyMask = 0xFFFF'FFFF;

std::uint64_t Entry(std::uint32_t writes, std::optional<int> duty) {
  // Storing duty + 1 keeps a real duty of 0 apart from unknown: a third write, of duty 127, gives
  // count 3 and low half 128. A negative duty counts as unknown.
  const std::uint64_t known = duty && *duty >= 0 ? static_cast<std::uint64_t>(*duty) + 1 : 0;
  return static_cast<std::uint64_t>(writes) << kCountShift | known;
}

std::uint32_t WritesOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> kCountShift); }

}  // namespace

std::atomic<std::uint64_t>* FanDutyLedger::Slot(int channel) const {
  return channel >= 1 && channel <= kOutputs ? &seen_[static_cast<std::size_t>(channel - 1)] : nullptr;
}

bool FanDutyLedger::Holds(int channel, int duty) const {
  const std::atomic<std::uint64_t>* slot = Slot(channel);
  // Without the sign test, a duty of -1 would wrap to 0 and match an unknown entry.
  return slot && duty >= 0 && (slot->load() & kDutyMask) == static_cast<std::uint64_t>(duty) + 1;
}

std::uint32_t FanDutyLedger::WritesSoFar(int channel) const {
  const std::atomic<std::uint64_t>* slot = Slot(channel);
  return slot ? WritesOf(slot->load()) : 0;
}

void FanDutyLedger::Read(int channel, std::uint32_t writes, std::optional<int> duty) {
  std::atomic<std::uint64_t>* slot = Slot(channel);
  if (!slot) return;
  // A failed exchange reloads the entry, so the count is tested again: a read begun at count 4
  // stores nothing once a write has made it 5.
  std::uint64_t entry = slot->load();
  // Only while no write came since the read began.
  while (WritesOf(entry) == writes && !slot->compare_exchange_weak(entry, Entry(writes, duty))) {
  }
}

void FanDutyLedger::Written(int channel, std::optional<int> duty) {
  std::atomic<std::uint64_t>* slot = Slot(channel);
  if (!slot) return;
  std::uint64_t entry = slot->load();
  // The count rises even for a failed write, since a read overlapping it is no longer reliable.
  while (!slot->compare_exchange_weak(entry, Entry(WritesOf(entry) + 1, duty))) {
  }
}

int ReadFanDuty(ISAHwMonitorIo* monitor, int channel, int current, FanDutyLedger* ledger) {
  if (!monitor) return current;
  const std::uint32_t writes = ledger ? ledger->WritesSoFar(channel) : 0;
  // Starts as the caller's value, which comes back unchanged when the channel names no output.
  int duty = current;
  const bool read = GetDuty(*monitor, channel, duty);
  if (ledger) ledger->Read(channel, writes, read ? std::optional<int>(duty) : std::nullopt);
  return duty;
}

void WriteFanDuty(ISAHwMonitorIo* monitor, int channel, int duty, FanDutyLedger* ledger) {
  if (!monitor) return;
  const bool written = SetDuty(*monitor, channel, duty);
  // After a failed write the slot becomes unknown, so Holds() denies every duty until a later read
  // or write succeeds.
  if (ledger) ledger->Written(channel, written ? std::optional<int>(duty) : std::nullopt);
}

int ReadFanRpm(ISAHwMonitorIo* monitor, int channel) {
  int rpm = 0;
  if (!monitor) return rpm;
  if (IndexedHwMonitorIo* indexed = Indexed(monitor, channel)) {
    indexed->ReadFanRpm(channel, rpm);
    return rpm;
  }
  switch (channel) {
    case 1: monitor->ReadFanRpm1(rpm); break;
    case 2: monitor->ReadFanRpm2(rpm); break;
    case 3: monitor->ReadFanRpm3(rpm); break;
    default: break;
  }
  return rpm;
}

std::unique_ptr<ReadAhead> ReadSampleAhead(const ISAHwMonitorIo* monitor, const BoardChannels& channels,
                                           const PciCPUThrottIo* throttle) {
  std::vector<std::uint32_t> registers;
  if (monitor) {
    auto add = [&registers](const std::vector<std::uint32_t>& more) {
      registers.insert(registers.end(), more.begin(), more.end());
    };
    // Same order as the sampling thread measures: CPU duty and speed, then system.
    add(monitor->FanDutyRegisters(channels.CPUFanCtrl));
    add(monitor->FanSpeedRegisters(channels.CPUFan));
    add(monitor->FanDutyRegisters(channels.SYSFanCtrl));
    add(monitor->FanSpeedRegisters(channels.SYSFan));
  }
  const std::vector<std::uint32_t> ports = throttle ? throttle->ThrottlePercentPorts() : std::vector<std::uint32_t>{};
  return std::make_unique<ReadAhead>(monitor, registers, ports);
}

}  // namespace corvane
