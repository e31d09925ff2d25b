#pragma once
// The steps the operating modes and the deadline protection share: the set
// point, the throttling, the Vcore and Vdimm steps and the mode's FSB. It keeps
// the board's nominal FSB and the text of the FSB last applied.

#include <atomic>
#include <span>
#include <string>

#include "engine/BoardDevices.h"
#include "engine/BoardStore.h"
#include "engine/CpuClockMeter.h"
#include "engine/EngineState.h"
#include "engine/EngineWindow.h"

namespace corvane {

class ModeSteps {
 public:
  ModeSteps(BoardDevices& devices, EngineState& state, BoardStore& settings, EngineWindow& window,
            CpuClockMeter& clock)
      : devices_(devices), state_(state), settings_(settings), window_(window), clock_(clock) {}

  // What the voltage steps left to do once the mode's FSB is applied.
  struct VoltagePlan {
    bool vcoreApplied = false;
    bool restoreVcore = false;
    bool restoreVdimm = false;
  };

  // A set point that is missing or not a number keeps the running one.
  void ReadStandardTemp(const std::string& key);
  // An empty text means no throttling; a text that is not a number leaves the
  // throttling as it is.
  void ApplyThrottling(const std::string& text);
  VoltagePlan ApplyVoltageSteps(const std::string& prefix, bool restoreAtOnce);
  void FinishVoltageSteps(const VoltagePlan& plan, int modeCode);
  void ApplyModeFsb(const std::string& prefix, std::span<const int> classes);
  // The clock generator's nominal FSB, read again (nothing without one).
  void ReadNominalFsb();
  // The deadline protection's steps: the FSB lowered to the nominal one (a bus
  // a mode has set below it stays, and so does any bus while the nominal FSB
  // cannot be read), both voltages restored.
  void RestoreNominalFsbAndVoltages();
  // The deadline protection's throttling: the text's percentage when it runs
  // the clock less than now; an empty text or one that is not a number leaves
  // the throttling as it is.
  void ThrottleAtLeast(const std::string& text);

  double NominalFsb() const { return nominalFsb_; }
  // The FSB text last applied; read and written on the user-interface thread.
  const std::string& OverclockFsbText() const { return overclockFsbText_; }

 private:
  void LowerFsbToNominal(I2cClockGenIo& clockGen);
  void SetOverclockFsbText(const std::string& text);
  void SetOvervoltageText(const char* text);

  BoardDevices& devices_;
  EngineState& state_;
  BoardStore& settings_;
  EngineWindow& window_;
  CpuClockMeter& clock_;
  std::atomic<double> nominalFsb_{0.0};
  std::string overclockFsbText_;
};

}  // namespace corvane
