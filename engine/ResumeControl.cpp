#include "engine/ResumeControl.h"

#include <cstdint>

namespace corvane {
namespace {

// Any monitor register: only whether the channel serves the read counts.
constexpr std::uint32_t kProbeRegister = 0x00;

}  // namespace

bool ResumeControl::BoardAnswers() const {
  std::uint32_t value = 0;
  return devices_.HwMonitor->ReadIndexedRegister(kProbeRegister, value);
}

bool ResumeControl::TryRestore() {
  if (ISAHwMonitorIo* monitor = devices_.HwMonitor.get()) {
    if (!BoardAnswers()) return false;
    monitor->EnableFanControl();
  }
  modes_.ReapplyCurrentMode();
  return true;
}

}  // namespace corvane
