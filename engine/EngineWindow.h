#pragma once
// What the operating modes, the protections, the calibration and the stalled-fan
// recovery show in the window. Each call changes the window at once, so it runs
// on the user-interface thread: callers on a worker hand it over (HandOff).

#include "engine/SamplingHost.h"

namespace corvane {

class EngineWindow {
 public:
  virtual ~EngineWindow() = default;
  // A confirmed exit is under way: no mode is applied any more.
  virtual bool Exiting() const = 0;
  // The hourglass over a whole mode application; false when none was shown
  // (the window is not on screen), and then nothing is to be restored.
  virtual bool ShowWaitCursor() = 0;
  virtual void RestoreCursor() = 0;
  // Marks mode button 0, 1 or 2 as the one applied.
  virtual void ShowAppliedMode(int button) = 0;
  virtual void ShowUsageBar(bool shown) = 0;
  // Shows and ticks the Auto Mode box, or hides and clears it; a change of
  // state runs its handler.
  virtual void SetAutoModeBox(bool checked) = 0;
  // The fan sliders and their figures from the duties the monitor holds.
  virtual void RefreshFanSliders() = 0;
  virtual void ShowOvervoltage(const char* text) = 0;
  virtual void SetFanSliderMinimum(Fan fan, int percent) = 0;
  virtual void SetFanSlidersFull() = 0;
  virtual void ShowTooHighCpuTemp() = 0;
};

}  // namespace corvane
