#pragma once
// A hardware monitor the kernel drives can go while the program runs (its
// driver unloaded): the chip then drives its fans on its own again. Watched at
// every sample, told once as an alert, and named in every status.

#include <string>

#include "engine/Alerts.h"
#include "engine/StatusSnapshot.h"
#include "hw/monitor/ISAHwMonitorIo.h"

namespace corvane {

class KernelMonitorWatch {
 public:
  explicit KernelMonitorWatch(AlertSink& alerts) : alerts_(alerts) {}

  // Names the kernel device in `s` and whether it has gone. True only at the
  // sample that finds it gone, when the alert is raised. A monitor on the
  // ports (or none) leaves `s` alone.
  bool Note(const ISAHwMonitorIo* monitor, StatusSnapshot& s);

  // The window's line for the device gone.
  static std::string GoneNotice(const std::string& device);

 private:
  AlertSink& alerts_;
  bool gone_ = false;  // a device that went stays gone: its files are no more
};

}  // namespace corvane
