#pragma once
// Core (Vcore) and memory (Vdimm) overvoltage driven through chipset GPIO pins.
// Steps are 0 to 3; volts are doubles. Pin writes are read-modify-write
// sequences on shared registers: calls on one object must not overlap, which
// the member classes guarantee themselves. Never takes BusLock.

#include <string>

#include "hw/channel/IOInterface.h"

namespace corvane {

class GpioVoltIo : public IOInterface {
 public:
  virtual ~GpioVoltIo() = default;

  // Short chip name and descriptive text, set by each member's constructor.
  std::string ChipName;
  std::string ChipDescription;

  // Drives the Vcore pins to the step, when Vcore control is enabled.
  virtual void SetVcoreStep(int step) = 0;
  // Drives the Vdimm pins to the step of exactly this voltage, when Vdimm control is enabled.
  virtual void SetVdimm(double volts) = 0;
  // The chipset is present; remembers the steps found on the pins.
  virtual bool Detect() = 0;
  // The measured core voltage without the current step's overvoltage share.
  virtual double GetNominalVcore() = 0;
  // Waits for the regulator to settle, then measures the core voltage.
  virtual double MeasureVcore() = 0;
  // The memory voltage of the current step.
  virtual double GetVdimm() = 0;
  // SetVcoreStep(step) when Vcore control is enabled.
  virtual void ApplyVcoreStep(int step) = 0;
  // Sets the Vdimm of that step when Vdimm control is enabled.
  virtual void ApplyVdimmStep(int step) = 0;
  // Put back the steps found by Detect.
  virtual void RestoreVcore() = 0;
  virtual void RestoreVdimm() = 0;
};

}  // namespace corvane
