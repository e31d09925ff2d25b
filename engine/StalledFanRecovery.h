#pragma once
// A fan that read 0 for too long in Auto Mode: spin it up, apply the mode
// again and never let the control go that low again.

#include "engine/Alerts.h"
#include "engine/BoardChannels.h"
#include "engine/BoardDevices.h"
#include "engine/BoardStore.h"
#include "engine/EngineState.h"
#include "engine/EngineWindow.h"
#include "engine/ModeControl.h"

namespace corvane {

class StalledFanRecovery {
 public:
  StalledFanRecovery(BoardDevices& devices, const BoardChannels& channels, EngineState& state, ModeControl& modes,
                     BoardStore& settings, EngineWindow& window, AlertSink& alerts)
      : devices_(devices), channels_(channels), state_(state), modes_(modes), settings_(settings),
        window_(window), alerts_(alerts) {}

  // User-interface thread. A minimum that has reached the full duty stays there.
  void Recover(Fan fan);

 private:
  BoardDevices& devices_;
  const BoardChannels& channels_;
  EngineState& state_;
  ModeControl& modes_;
  BoardStore& settings_;
  EngineWindow& window_;
  AlertSink& alerts_;
};

}  // namespace corvane
