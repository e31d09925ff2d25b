#pragma once
// Core (Vcore) and memory (Vdimm) overvoltage driven through chipset GPIO pins.
// Steps are 0 to 3; volts are doubles. Pin writes are read-modify-write
// sequences on shared registers: calls on one object must not overlap, which
// the member classes guarantee themselves. Never takes BusLock.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hw/channel/IOInterface.h"

namespace corvane {

class GpioVoltIo : public IOInterface {
 public:
  virtual ~GpioVoltIo() = default;

  // The steps the pins held when Detect ran (put back by the Restore operations).
  std::int32_t SavedVcoreStep = 0;
  std::int32_t SavedVdimmStep = 0;
  // Offsets from the GPIO I/O base of the registers that carry the pins.
  std::vector<std::int32_t> GpioRegs;
  // The core voltage without the overvoltage share, as measured at construction
  // (0 when Vcore control is disabled).
  double NominalVcore = 0.0;
  // Short chip name and descriptive text, set by each member's constructor.
  std::string ChipName;
  std::string ChipDescription;
  // Which of the two controls the board has (settings "GPIOOverVcore", "GPIOOverVdimm").
  bool VcoreEnabled = false;
  bool VdimmEnabled = false;
  // 0-3: the Vcore overvoltage of steps 0-3 in percent; 4-7: the Vdimm of steps 0-3 in volts.
  std::array<double, 8> StepValues{};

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
