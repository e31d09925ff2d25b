/*
 * Routes a board channel number to the monitor's matching duty or tachometer call. Reads and
 * writes try access by number first and otherwise use the three fixed calls, so callers need not
 * know which kind of monitor the board has. ReadFansAhead instead gathers the registers behind
 * both fans' readings and hands them over as one list.
 */
#include "engine/FanChannels.h"

#include "hw/monitor/IndexedHwMonitorIo.h"

namespace corvane {
namespace {

// The monitor, where it reaches its channels by number and has this one
// (perhaps beyond the numbered three); null otherwise.
IndexedHwMonitorIo* Indexed(ISAHwMonitorIo* monitor, int channel) {
  auto* indexed = dynamic_cast<IndexedHwMonitorIo*>(monitor);
  // With a ChannelCount of 5, channel 4 passes while 0 and 6 give null; a null monitor also ends
  // here as null, since the cast keeps it.
  return indexed && channel >= 1 && channel <= indexed->ChannelCount() ? indexed : nullptr;
}

}  // namespace

int ReadFanDuty(ISAHwMonitorIo* monitor, int channel, int current) {
  if (!monitor) return current;
  int duty = current;
  if (IndexedHwMonitorIo* indexed = Indexed(monitor, channel)) {
    indexed->GetFanDuty(channel, duty);
    return duty;
  }
  // An indexed monitor also gets here when the channel is beyond its count: with two channels,
  // channel 3 goes to GetFanDuty3.
  switch (channel) {
    case 1: monitor->GetFanDuty1(duty); break;
    case 2: monitor->GetFanDuty2(duty); break;
    case 3: monitor->GetFanDuty3(duty); break;
    default: break;
  }
  return duty;
}

void WriteFanDuty(ISAHwMonitorIo* monitor, int channel, int duty) {
  if (!monitor) return;
  if (IndexedHwMonitorIo* indexed = Indexed(monitor, channel)) {
    indexed->SetFanDuty(channel, duty);
    return;
  }
  switch (channel) {
    case 1: monitor->SetFanDuty1(duty); break;
    case 2: monitor->SetFanDuty2(duty); break;
    case 3: monitor->SetFanDuty3(duty); break;
    default: break;
  }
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

std::unique_ptr<IndexedReadAhead> ReadFansAhead(const ISAHwMonitorIo* monitor, const BoardChannels& channels) {
  if (!monitor) return nullptr;
  std::vector<std::uint32_t> registers;
  auto add = [&registers](const std::vector<std::uint32_t>& more) {
    registers.insert(registers.end(), more.begin(), more.end());
  };
  // A fan's output and tachometer have separate channel numbers, so each query must get its own
  // kind.
  add(monitor->FanDutyRegisters(channels.CPUFanCtrl));
  add(monitor->FanSpeedRegisters(channels.CPUFan));
  add(monitor->FanDutyRegisters(channels.SYSFanCtrl));
  add(monitor->FanSpeedRegisters(channels.SYSFan));
  return std::make_unique<IndexedReadAhead>(*monitor, registers);
}

}  // namespace corvane
