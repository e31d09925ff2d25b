#pragma once
// Brings the hardware helper up at start-up, as the counterpart of installing
// and starting a kernel driver: connect to its socket; else have the service
// manager start the socket unit; else, when the unit is not installed, install
// the helper as an administrator (pkexec corvane-helper --install) and start
// it; then connect again. Two failures are told to the user in a message box:
// a unit that exists but will not start, and any other failed install.

#include <string>
#include <utility>
#include <vector>

#include "hw/driver_install/ServiceManager.h"

namespace corvane {

constexpr const char* kHelperSocketUnit = "corvane-helper.socket";

// Runs a program and answers its exit status (non-zero when it cannot run).
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual int Run(const std::vector<std::string>& argv) = 0;
};

// Shows an error message box: on top, no owner, no icon, only OK.
class ErrorMessageBox {
 public:
  virtual ~ErrorMessageBox() = default;
  virtual void ShowError(const std::string& text, const std::string& title) = 0;
};

class DriverInstaller {
 public:
  // `root` is where the machine's folders begin: "/" but in tests.
  DriverInstaller(ServiceManager& services, ProgramRunner& runner, ErrorMessageBox& messages,
                  std::string root = "/")
      : services_(services), runner_(runner), messages_(messages), root_(std::move(root)) {}

  // The whole bring-up. Sets DriverHandle on every connection attempt; true
  // when it ends connected to `socketPath`. `helperPath` is the helper
  // installed with this program, `unitName` the socket unit.
  bool OpenDriver(const std::string& socketPath, const std::string& helperPath, const std::string& unitName);
  // Asks the service manager to start an existing unit.
  bool StartDriverService(const std::string& unitName);
  // Installs the helper and its units through the administrator's installer,
  // then starts the unit when `start` is set. A helper that is not root's
  // alone, in a packaged prefix, is never handed to the installer.
  bool CreateDriverService(const std::string& unitName, const std::string& helperPath, bool start);

 private:
  bool ConnectDriver(const std::string& socketPath);

  ServiceManager& services_;
  ProgramRunner& runner_;
  ErrorMessageBox& messages_;
  std::string root_;
  UnitStart lastStart_ = UnitStart::kFailed;
};

// The helper installed beside this program (its own installed location, from
// /proc/self/exe), never one in the current folder.
std::string InstalledHelperPath();

}  // namespace corvane
