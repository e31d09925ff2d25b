/*
 * Wires a systemd service manager, a child process runner and a Qt error box into one
 * DriverInstaller and returns what its OpenDriver reports. The box needs an existing QApplication
 * and has to be shown from its thread.
 */
#include "app/HelperBringUp.h"

#include <QMessageBox>

#include "hw/driver_install/DriverInstall.h"
#include "hw/driver_install/SystemServices.h"

namespace corvane {
namespace {

// No owner, no icon, only OK, above every other window.
class TopmostErrorBox final : public ErrorMessageBox {
 public:
  void ShowError(const std::string& text, const std::string& title) override {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Modal: ShowError returns only once the user has closed the box.
    box.exec();
  }
};

}  // namespace

bool BringUpHelper(const std::string& socketPath) {
  SystemdServiceManager services;
  ChildProcessRunner runner;
  TopmostErrorBox messages;
  DriverInstaller installer(services, runner, messages);
  return installer.OpenDriver(socketPath, InstalledHelperPath(), kHelperSocketUnit);
}

}  // namespace corvane
