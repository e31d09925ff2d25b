#pragma once
// The real answers to the bring-up's questions: systemd over the system
// D-Bus, and programs run as child processes.

#include "hw/driver_install/DriverInstall.h"
#include "hw/driver_install/ServiceManager.h"

namespace corvane {

// org.freedesktop.systemd1 on the system bus. A start waits for the start
// job's result, at most `jobTimeoutMs`; nothing asks for a password.
class SystemdServiceManager final : public ServiceManager {
 public:
  explicit SystemdServiceManager(int jobTimeoutMs = 20000) : jobTimeoutMs_(jobTimeoutMs) {}
  UnitStart StartUnit(const std::string& unit) override;
  UnitPresence FindUnit(const std::string& unit) override;

 private:
  int jobTimeoutMs_;
};

// Runs the program with this process's terminal, and waits for it.
class ChildProcessRunner final : public ProgramRunner {
 public:
  int Run(const std::vector<std::string>& argv) override;
};

}  // namespace corvane
