#pragma once
// The operating modes: Normal, Quiet and Fuzzy with its two levels, applying
// the mode again after a fan stalled, and applying the stored one at start.

#include "engine/BoardChannels.h"
#include "engine/BoardDevices.h"
#include "engine/BoardStore.h"
#include "engine/EngineState.h"
#include "engine/EngineThreads.h"
#include "engine/EngineWindow.h"
#include "engine/ModeSteps.h"

namespace corvane {

class ModeControl {
 public:
  ModeControl(ModeSteps& steps, BoardDevices& devices, const BoardChannels& channels, EngineState& state,
              EngineThreads& threads, BoardStore& settings, EngineWindow& window)
      : steps_(steps), devices_(devices), channels_(channels), state_(state), threads_(threads),
        settings_(settings), window_(window) {}

  // The three mode buttons' click actions (user-interface thread).
  void ApplyNormal();
  void ApplyQuiet();
  void ApplyFuzzy();
  // The Fuzzy mode's level switching by load (sampling thread). While the
  // deadline protection is on, the level changes the set point and the balance
  // speeds only: it raises neither the FSB nor a voltage step and throttles no
  // less.
  void ApplyFuzzyLevel(bool high);
  // The click action of the mode last applied, again (any thread, the caller
  // waits).
  void ReapplyCurrentMode();
  // "Default" 1, 2 or 3 presses that mode's button; anything else applies no
  // mode (any thread, the caller waits).
  void PressDefaultMode();
  // Mode button 0, 1 or 2's click action; any other number does nothing.
  void ClickModeButton(int button);

 private:
  // The Fuzzy mode's high or low level; `raiseBoard` false leaves the FSB and
  // the voltages alone and only ever throttles harder.
  void ApplyLevel(bool high, bool raiseBoard);
  void BeginMode(int buttonIndex);
  void EndMode(const char* defaultValue);
  void ApplyQuietFanDuties();

  ModeSteps& steps_;
  BoardDevices& devices_;
  const BoardChannels& channels_;
  EngineState& state_;
  EngineThreads& threads_;
  BoardStore& settings_;
  EngineWindow& window_;
};

}  // namespace corvane
