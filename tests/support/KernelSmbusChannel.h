#pragma once
// A simulated board whose SMBus a kernel driver owns, served as the helper
// serves it: a stand-in /sys and /dev showing the driver and its i2c-dev
// adapter, the controller's ports withheld, the transactions carried out by
// the board's kernel adapter. Every request goes through one client session
// (so the control lease applies to SMBus writes). The process-wide channel and
// sysfs root point at it for the test's life.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "helper/BoardPorts.h"
#include "helper/ClientSession.h"
#include "helper/KernelDrivers.h"
#include "helper/SmbusServer.h"
#include "hw/channel/Channel.h"
#include "hw/channel/KernelSmbus.h"
#include "hw/kernel/SysfsAttribute.h"
#include "sim/Board.h"
#include "sim/kernel/KernelSmbus.h"
#include "sim/smbus/KernelAdapter.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane::testing {

class KernelSmbusChannel {
 public:
  explicit KernelSmbusChannel(std::unique_ptr<sim::Board> board, sim::KernelSmbusLayout layout = {},
                              std::uint32_t functions = sim::kI801Functions)
      : board_(std::move(board)),
        root_(std::filesystem::temp_directory_path() /
              ("corvane-i2c-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    std::filesystem::remove_all(root_);
    layout.sysfsRoot = (root_ / "sys").string();
    layout.deviceRoot = (root_ / "dev").string();
    layout_ = layout;
    const BoardSurvey survey = SurveyBoard(*board_);
    BoardAccess access = AccessForBoard(survey, *board_);
    if (survey.smbus) {
      sim::PresentKernelSmbus(layout, *survey.smbus);
      for (const KernelDriverFinding& finding : FindKernelDrivers(layout.sysfsRoot, {}, survey.smbus))
        for (const std::uint16_t port : finding.ports) access.allowed.Remove(port);
      if (const auto adapter = FindKernelSmbusAdapter(layout.sysfsRoot, layout.deviceRoot, *survey.smbus))
        smbus_ = std::make_unique<SmbusServer>(std::make_unique<sim::KernelAdapter>(*board_, functions), *adapter,
                                               ServedSmbusDevices(layout.sysfsRoot, *adapter));
    }
    requests_ = std::make_unique<RequestServer>(*board_, std::move(access.allowed), nullptr,
                                                std::move(access.controlled));
    session_ = std::make_unique<ClientSession>(*requests_, nullptr, nullptr, smbus_.get());
    SetSysfsRoot(layout.sysfsRoot);
    SmbusHostChipset = 0;
    SmbusBaseAddress = 0;
    KernelSmbusAdapter.reset();
    BusLock = std::make_unique<BusSemaphore>();
    IsNtPlatform = true;
    auto transport = std::make_unique<RecordingTransport>(*session_);
    transport_ = transport.get();
    DriverHandle = std::move(transport);
  }
  ~KernelSmbusChannel() {
    DriverHandle.reset();
    BusLock.reset();
    SmbusHostChipset = 0;
    SmbusBaseAddress = 0;
    KernelSmbusAdapter.reset();
    SetSysfsRoot("/sys");
    std::filesystem::remove_all(root_);
  }
  KernelSmbusChannel(const KernelSmbusChannel&) = delete;
  KernelSmbusChannel& operator=(const KernelSmbusChannel&) = delete;

  sim::Board& board() { return *board_; }
  RequestServer& server() { return *requests_; }
  // Null where the stand-in tree shows no adapter the helper would serve.
  SmbusServer* smbus() { return smbus_.get(); }
  ClientSession& session() { return *session_; }
  RecordingTransport& requests() { return *transport_; }
  const sim::KernelSmbusLayout& layout() const { return layout_; }

 private:
  static inline int counter_ = 0;
  std::unique_ptr<sim::Board> board_;
  std::filesystem::path root_;
  sim::KernelSmbusLayout layout_;
  std::unique_ptr<SmbusServer> smbus_;
  std::unique_ptr<RequestServer> requests_;
  std::unique_ptr<ClientSession> session_;
  RecordingTransport* transport_ = nullptr;
};

}  // namespace corvane::testing
