/*
 * Recognises a kernel-driven monitor by its dynamic type, copies its identity and gone state into
 * the status, and raises one alert when it is first found gone.
 */
#include "engine/KernelMonitorWatch.h"

#include "hw/kernel/HwmonMonitorIo.h"

namespace corvane {

bool KernelMonitorWatch::Note(const ISAHwMonitorIo* monitor, StatusSnapshot& s) {
  const auto* kernel = dynamic_cast<const HwmonMonitorIo*>(monitor);
  if (!kernel) return false;
  s.kernelMonitor = kernel->Device().Identity();
  s.kernelMonitorGone = gone_ || kernel->Gone();
  // Leaves while the device is present, and also once its loss has been told.
  if (!s.kernelMonitorGone || gone_) return false;
  gone_ = true;
  alerts_.Raise(AlertKind::kMonitorGone, s.kernelMonitor);
  return true;
}

std::string KernelMonitorWatch::GoneNotice(const std::string& device) {
  return "The hardware monitor \"" + device + "\" has gone (its driver was unloaded):\n"
         "its fans are left under the chip's own control.";
}

}  // namespace corvane
