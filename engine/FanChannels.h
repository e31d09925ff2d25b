#pragma once
// The monitor's fan outputs and tachometers by board channel: 1 to 3 name one,
// and so do higher ones on a monitor that reaches its channels by number and
// has them (a hwmon device's pwm4 and on); any other channel (0: none on this
// board) does nothing, as does a missing monitor.

#include <memory>

#include "engine/BoardChannels.h"
#include "hw/monitor/ISAHwMonitorIo.h"

namespace corvane {

// The duty of the output, or `current` when there is none to read.
int ReadFanDuty(ISAHwMonitorIo* monitor, int channel, int current);
void WriteFanDuty(ISAHwMonitorIo* monitor, int channel, int duty);
// 0 when there is no tachometer to read.
int ReadFanRpm(ISAHwMonitorIo* monitor, int channel);
// Reads ahead, for the calling thread, the registers that the duty and speed
// readings of the board's CPU and system fans read; none without a monitor.
std::unique_ptr<IndexedReadAhead> ReadFansAhead(const ISAHwMonitorIo* monitor, const BoardChannels& channels);

}  // namespace corvane
