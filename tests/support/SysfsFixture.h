#pragma once
// A folder laid out like /sys for one test, with the kernel's attribute writes
// served on it through the helper's own attribute server: class/hwmon/hwmonN
// links into devices/..., cpufreq policies, intel_pstate. The process-wide
// sysfs root and driver channel point at it for the test's life.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "helper/ClientSession.h"
#include "helper/EveryPort.h"
#include "helper/RequestServer.h"
#include "hw/channel/Channel.h"
#include "hw/kernel/SysfsAttribute.h"
#include "sim/Board.h"
#include "tests/support/FileText.h"

namespace corvane::testing {

class SysfsFixture {
 public:
  SysfsFixture()
      : root_(std::filesystem::temp_directory_path() /
              ("corvane-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "class/hwmon");
    SetSysfsRoot(root_.string());
    Connect();
  }
  ~SysfsFixture() {
    DriverHandle.reset();
    session_.reset();
    SetSysfsRoot("/sys");
    std::filesystem::remove_all(root_);
  }
  SysfsFixture(const SysfsFixture&) = delete;
  SysfsFixture& operator=(const SysfsFixture&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  // A file below the root with `text`, its folders made.
  void Write(const std::string& relative, const std::string& text) {
    const std::filesystem::path file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << text;
  }
  std::string Read(const std::string& relative) const { return ReadFile(root_ / relative); }

  // hwmon`number` of a device at devices/platform/`parent` (its `name` and
  // attributes in the hwmon folder, or in the device's where `inDevice`).
  // Returns the folder its attributes are in, relative to the root.
  std::string AddHwmon(int number, const std::string& name, const std::string& parent, bool inDevice = false) {
    const std::string device = "devices/platform/" + parent;
    const std::string hwmon = device + "/hwmon/hwmon" + std::to_string(number);
    std::filesystem::create_directories(root_ / hwmon);
    std::filesystem::create_directory_symlink(root_ / device, root_ / hwmon / "device");
    std::filesystem::create_directory_symlink(root_ / hwmon, root_ / "class/hwmon" / ("hwmon" + std::to_string(number)));
    const std::string attributes = inDevice ? device : hwmon;
    Write(attributes + "/name", name + "\n");
    return "class/hwmon/hwmon" + std::to_string(number) + (inDevice ? "/device" : "");
  }

  // Every request of a new connection goes to the attribute server (ports
  // to a board without chips); the connection's restore list is performed
  // when it ends, as the helper does.
  void Connect() {
    DriverHandle.reset();
    if (session_) session_->Close();
    attributes_ = std::make_unique<AttributeServer>(root_.string());
    session_ = std::make_unique<ClientSession>(*requests_, ClientSession::Report{}, attributes_.get());
    IsNtPlatform = true;
    DriverHandle = std::make_unique<InProcessTransport>(*session_);
  }
  // The connection ends without the program clearing its lists.
  void Disconnect() {
    DriverHandle.reset();
    session_->Close();
  }
  ClientSession& Session() { return *session_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path root_;
  sim::Board board_;
  std::unique_ptr<RequestServer> requests_ = ServeEveryPort(board_);
  std::unique_ptr<AttributeServer> attributes_;
  std::unique_ptr<ClientSession> session_;
};

}  // namespace corvane::testing
