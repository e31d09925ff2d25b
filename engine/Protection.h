#pragma once
// The two over-temperature protections' entries: full fans, and the deadline
// protection that takes the board back to its nominal FSB and voltages, throttles
// at least as hard as Quiet does and warns. It never raises the bus clock nor
// lifts throttling a mode has set: the processor is at its hottest.

#include <string>

#include "engine/Alerts.h"
#include "engine/BoardStore.h"
#include "engine/EngineWindow.h"
#include "engine/ModeSteps.h"

namespace corvane {

class Protection {
 public:
  Protection(ModeSteps& steps, BoardStore& settings, EngineWindow& window, AlertSink& alerts)
      : steps_(steps), settings_(settings), window_(window), alerts_(alerts) {}

  // Both fan sliders to 100 (any thread, the caller waits).
  void ShowFansFull();
  // Any thread; the caller waits until the warning is shown.
  void EnterDeadlineProtection();
  // A protection has ended: the mode took over again.
  void Ended();

  // What the window says while a protection acts, a line for each; empty
  // while none does.
  static std::string ActiveText(bool fansFull, bool deadline, int maxCpuTemp, double deadlineTemp);

 private:
  ModeSteps& steps_;
  BoardStore& settings_;
  EngineWindow& window_;
  AlertSink& alerts_;
};

}  // namespace corvane
