#pragma once
// The board's fan and temperature channels, as its settings name them.

namespace corvane {

// 1 to 3 name a monitor channel, 0 none.
struct BoardChannels {
  int SYSFan = 0, SYSFanCtrl = 0, CPUFan = 0, CPUTemp = 0, CPUFanCtrl = 0;
};

}  // namespace corvane
