#include "engine/ModeSteps.h"

#include "engine/HandOff.h"
#include "engine/OperatingModes.h"
#include "engine/SampleFormat.h"

namespace corvane {
namespace {

constexpr double kNoThrottling = 100.0;
constexpr int kNoVoltageStep = -1;
// A bus read back within a PLL step or two of the nominal one is at it: setting
// the nominal value again could round to a step above it.
constexpr double kFsbAtNominalMhz = 1.0;

}  // namespace

void ModeSteps::ReadStandardTemp(const std::string& key) {
  if (const auto value = ParseReal(settings_.ReadBoardString(key))) state_.StandardTemp = *value;
}

void ModeSteps::ApplyThrottling(const std::string& text) {
  PciCPUThrottIo* throttle = devices_.CpuThrottle.get();
  if (!throttle) return;
  if (text.empty()) {
    throttle->SetThrottlePercent(kNoThrottling);
  } else if (const auto percent = ParseReal(text)) {
    throttle->SetThrottlePercent(*percent);
  }
}

// The mode's Vcore and Vdimm steps: a fixed step is applied at once, a Vcore
// range picks its step by the measured CPU clock (the sampling thread is not
// measuring meanwhile). A voltage without a step, or with a number that is not
// a step of the hardware, is restored at once with `restoreAtOnce`, else left
// to FinishVoltageSteps. A range with fewer than five fields counts as none.
ModeSteps::VoltagePlan ModeSteps::ApplyVoltageSteps(const std::string& prefix, bool restoreAtOnce) {
  VoltagePlan plan;
  GpioVoltIo* gpio = devices_.GpioVolt.get();
  if (!gpio) return plan;
  int vcore = settings_.ReadBoardInt(prefix + "GPIOVcore", kNoVoltageStep);
  if (vcore < 0) {
    if (const auto range = ParseVcoreRange(settings_.ReadBoardString(prefix + "GPIOVcoreRange")))
      vcore = VcoreStepForClock(*range, clock_.MeasureMhz());
  }
  if (IsVoltageStep(vcore)) {
    gpio->ApplyVcoreStep(vcore);
    plan.vcoreApplied = true;
  } else if (restoreAtOnce) {
    gpio->RestoreVcore();
  } else {
    plan.restoreVcore = true;
  }
  const int vdimm = settings_.ReadBoardInt(prefix + "GPIOVdimm", kNoVoltageStep);
  if (IsVoltageStep(vdimm))
    gpio->ApplyVdimmStep(vdimm);
  else if (restoreAtOnce)
    gpio->RestoreVdimm();
  else
    plan.restoreVdimm = true;
  return plan;
}

void ModeSteps::FinishVoltageSteps(const VoltagePlan& plan, int modeCode) {
  GpioVoltIo* gpio = devices_.GpioVolt.get();
  if (!gpio) return;
  if (plan.restoreVcore) gpio->RestoreVcore();
  if (plan.restoreVdimm) gpio->RestoreVdimm();
  SetOvervoltageText(OvervoltageText(modeCode, plan.vcoreApplied));
}

// The mode's FSB for the board's nominal bus class, or the nominal FSB. A text
// that is not a number, or a bus the clock generator refuses, leaves the bus and
// the FSB text as they are.
void ModeSteps::ApplyModeFsb(const std::string& prefix, std::span<const int> classes) {
  if (!devices_.ClockGen) return;
  std::string text;
  if (const auto key = ClassKey(prefix, classes, nominalFsb_)) text = settings_.ReadBoardString(*key);
  const bool nominal = text.empty();
  if (nominal) text = FormatGeneral(nominalFsb_);  // written with the user's decimal separator
  const std::optional<double> mhz = nominal ? std::optional<double>(nominalFsb_) : ParseReal(text);
  if (mhz && devices_.ClockGen->SetFsbMhz(*mhz)) SetOverclockFsbText(text);
}

void ModeSteps::ReadNominalFsb() {
  if (devices_.ClockGen) nominalFsb_ = devices_.ClockGen->GetNominalFsbMhz();
}

void ModeSteps::ThrottleAtLeast(const std::string& text) {
  PciCPUThrottIo* throttle = devices_.CpuThrottle.get();
  if (!throttle) return;
  const std::optional<double> percent = ParseReal(text);
  if (percent && *percent < throttle->GetThrottlePercent()) throttle->SetThrottlePercent(*percent);
}

// Only a bus above the nominal one is lowered; a failed read of the bus counts
// as above. Before any mode has run the nominal FSB is not known yet and is
// read first; when that read fails too, the bus is left as it is.
void ModeSteps::LowerFsbToNominal(I2cClockGenIo& clockGen) {
  if (nominalFsb_ < clockgen::kLowestRealFsbMhz) ReadNominalFsb();
  const double nominal = nominalFsb_;
  if (nominal < clockgen::kLowestRealFsbMhz) return;
  const double now = clockGen.GetFsbMhz();
  if ((now < clockgen::kLowestRealFsbMhz || now > nominal + kFsbAtNominalMhz) && clockGen.SetFsbMhz(nominal))
    SetOverclockFsbText(FormatGeneral(nominal));
}

void ModeSteps::RestoreNominalFsbAndVoltages() {
  if (I2cClockGenIo* clockGen = devices_.ClockGen.get()) LowerFsbToNominal(*clockGen);
  if (GpioVoltIo* gpio = devices_.GpioVolt.get()) {
    gpio->RestoreVcore();
    gpio->RestoreVdimm();
    SetOvervoltageText("No");
  }
}

void ModeSteps::SetOverclockFsbText(const std::string& text) {
  HandOff::Run([this, &text] { overclockFsbText_ = text; });
}

void ModeSteps::SetOvervoltageText(const char* text) {
  HandOff::Run([this, text] { window_.ShowOvervoltage(text); });
}

}  // namespace corvane
