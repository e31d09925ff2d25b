#pragma once
// Back from suspend: the firmware has reset the Super I/O chip on resume, so its
// fan outputs run the chip's own power-on settings and no longer follow this
// program. Once the board answers again, software fan control is enabled anew
// and the mode applied again as its button would.

#include "engine/BoardDevices.h"
#include "engine/ModeControl.h"

namespace corvane {

class ResumeControl {
 public:
  ResumeControl(BoardDevices& devices, ModeControl& modes) : devices_(devices), modes_(modes) {}

  // One attempt (user-interface thread): false, changing nothing, while the
  // board does not answer yet; the caller tries again a little later.
  bool TryRestore();

  // Attempts, this far apart, before the program gives up on the board.
  static constexpr int kAttempts = 20;
  static constexpr int kRetryMs = 500;

 private:
  bool BoardAnswers() const;

  BoardDevices& devices_;
  ModeControl& modes_;
};

}  // namespace corvane
