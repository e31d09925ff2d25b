#include "hw/driver_install/DriverInstall.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "hw/channel/Channel.h"
#include "hw/channel/SocketTransport.h"
#include "hw/driver_install/RootOwned.h"

namespace corvane {
namespace {

constexpr const char* kErrorTitle = "Error";
constexpr const char* kServiceExistsText = "failure: CreateService, ERROR_SERVICE_EXISTS !";
constexpr const char* kCreateFailedText = "CreateService failure!";

bool FileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// `path` as the machine below `root` names it; empty when it lies elsewhere.
std::string OnMachine(const std::string& root, const std::string& path) {
  if (root == "/") return path;
  return path.rfind(root + "/", 0) == 0 ? path.substr(root.size()) : std::string();
}

}  // namespace

bool DriverInstaller::ConnectDriver(const std::string& socketPath) {
  std::string ignored;
  DriverHandle = SocketTransport::Connect(socketPath, ignored);
  return DriverHandle != nullptr;
}

bool DriverInstaller::OpenDriver(const std::string& socketPath, const std::string& helperPath,
                                 const std::string& unitName) {
  if (ConnectDriver(socketPath)) return true;
  if (!StartDriverService(unitName) && !CreateDriverService(unitName, helperPath, true)) return false;
  return ConnectDriver(socketPath);
}

bool DriverInstaller::StartDriverService(const std::string& unitName) {
  lastStart_ = services_.StartUnit(unitName);
  return lastStart_ == UnitStart::kStarted;
}

bool DriverInstaller::CreateDriverService(const std::string& unitName, const std::string& helperPath, bool start) {
  switch (services_.FindUnit(unitName)) {
    case UnitPresence::kUnreachable:
      return false;
    case UnitPresence::kInstalled:
      // A user the service manager will not let manage the unit gets no
      // message, as without the right to manage services at all.
      if (lastStart_ != UnitStart::kDenied) messages_.ShowError(kServiceExistsText, kErrorTitle);
      return false;
    case UnitPresence::kNotInstalled:
      break;
  }
  // The helper must be where the program was installed: nothing else is ever
  // handed to the administrator's installer. One that someone besides root
  // could have replaced would become a root service of theirs: the install
  // fails before anyone is asked.
  if (!FileExists(helperPath)) return false;
  std::string untrusted;
  if (!HelperTrustedForInstall(root_, OnMachine(root_, helperPath), untrusted) ||
      runner_.Run({"pkexec", helperPath, "--install"}) != 0) {
    messages_.ShowError(kCreateFailedText, kErrorTitle);
    return false;
  }
  return !start || StartDriverService(unitName);
}

std::string InstalledHelperPath() {
  std::error_code failure;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) return {};
  return (program.parent_path() / CORVANE_HELPER_FROM_PROGRAM / "corvane-helper").lexically_normal().string();
}

}  // namespace corvane
