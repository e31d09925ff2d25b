/*
 * Opens one of three routes to the board and publishes it through process-wide variables:
 * DriverHandle for the helper and the simulated boards, DirectPorts for direct access. A simulated
 * board is a chain of objects, from the board through its request server and, where needed, a
 * client session to an in-process transport. Each link is built on the one before, so Close takes
 * them down from the transport back to the board. Open closes first, so one object can be opened
 * repeatedly.
 */
#include "app/BoardConnection.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "helper/AttributeServer.h"
#include "helper/ClientSession.h"
#include "helper/EveryPort.h"
#include "helper/KernelOwnedSmbus.h"
#include "helper/RequestServer.h"
#include "hw/channel/Channel.h"
#include "hw/channel/CountingTransport.h"
#include "hw/channel/X86PortBus.h"
#include "hw/kernel/SysfsAttribute.h"
#include "sim/ReferenceBoards.h"
#include "sim/kernel/KernelTree.h"

namespace corvane {

BoardConnection::BoardConnection() = default;

// The process-wide variables point at objects owned here, so they must be cleared before the
// members go.
BoardConnection::~BoardConnection() { Close(); }

bool BoardConnection::Open(const ChannelOptions& options, std::string& error) {
  Close();
  if (!OpenBackend(options, error)) return false;
  // Direct access leaves DriverHandle null, so nothing is counted there even when a path is given.
  if (!options.countRequestsPath.empty() && DriverHandle) {
    auto counter = std::make_unique<CountingTransport>(std::move(DriverHandle));
    // The plain pointer is taken before ownership moves into DriverHandle and is valid only until
    // that handle is reset.
    counter_ = counter.get();
    countRequestsPath_ = options.countRequestsPath;
    DriverHandle = std::move(counter);
  }
  return true;
}

bool BoardConnection::OpenBackend(const ChannelOptions& options, std::string& error) {
  switch (options.backend) {
    case ChannelOptions::Backend::kHelper: {
      IsNtPlatform = true;
      if (!options.bringUpHelper) {
        DriverHandle = SocketTransport::Connect(options.socketPath, error);
        return DriverHandle != nullptr;
      }
      // The callback's word is not enough: DriverHandle must really be set as well.
      if (options.bringUpHelper(options.socketPath) && DriverHandle) return true;
      // Drops a handle the callback may have left behind, so that a failure leaves the channel
      // closed.
      DriverHandle.reset();
      error = "cannot reach corvane-helper at " + options.socketPath + ", nor have it started";
      return false;
    }
    case ChannelOptions::Backend::kSimulated:
      return OpenSimulated(options, error);
    case ChannelOptions::Backend::kDirect: {
      IsNtPlatform = false;
      ports_ = X86PortBus::Open(error);
      DirectPorts = ports_.get();
      return ports_ != nullptr;
    }
  }
  return false;
}

namespace {
// The simulated kernel board's tree, private to this process.
std::string KernelTreeFolder() {
  // An unset or empty variable falls back to the temporary folder. The process id keeps two
  // running instances apart: process 4321 gets a folder ending in corvane-sysfs-4321.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path base = runtime && *runtime ? runtime : std::filesystem::temp_directory_path().string();
  return (base / ("corvane-sysfs-" + std::to_string(::getpid()))).string();
}
// The same for a board whose SMBus a kernel driver owns.
std::string KernelSmbusFolder() { return KernelTreeFolder() + "-i2c"; }
}  // namespace

bool BoardConnection::OpenSimulated(const ChannelOptions& options, std::string& error) {
  IsNtPlatform = true;
  // A board supplied by the caller takes precedence, even if the model code names the kernel
  // board.
  const bool kernelBoard = !options.customBoard && options.model == sim::kKernelBoardModel;
  board_ = options.customBoard ? options.customBoard
           : kernelBoard       ? sim::MakeKernelBoard()
                               : sim::MakeReferenceBoard(options.model);
  if (!board_) {
    error = "unknown simulated board model: " + options.model;
    return false;
  }
  // A kernel board has no chip on its ports: the kernel's drivers own them.
  server_ = kernelBoard ? std::make_unique<RequestServer>(*board_, PortAllowList{}, RequestServer::RefusalReport{})
                        : ServeEveryPort(*board_);
  // The option has no effect on the kernel board, which takes the path further down.
  if (options.kernelOwnsSmbus && !kernelBoard) {
    // The board's own ports as the helper serves them, the SMBus through the kernel's adapter.
    smbusTree_ = KernelSmbusFolder();
    KernelOwnedSmbus served = ServeKernelOwnedSmbus(*board_, {smbusTree_ + "/sys", smbusTree_ + "/dev"});
    server_ = std::move(served.requests);
    smbus_ = std::move(served.smbus);
    // The sysfs root is process-wide; Close sets it back to /sys for both kinds of simulated tree.
    SetSysfsRoot(smbusTree_ + "/sys");
    session_ = std::make_unique<ClientSession>(*server_, ClientSession::Report{}, nullptr, smbus_.get());
    DriverHandle = std::make_unique<InProcessTransport>(*session_);
    return true;
  }
  AttributeServer* attributes = nullptr;
  if (kernelBoard) {
    kernelTree_ = std::make_unique<sim::KernelTree>(KernelTreeFolder(), board_->GetMachine());
    kernelTree_->Start();
    SetSysfsRoot(kernelTree_->Root());
    attributes_ = std::make_unique<AttributeServer>(kernelTree_->Root());
    attributes = attributes_.get();
  }  if (!kernelBoard) {
    // With no attributes or kernel SMBus to serve, the transport talks to the request server
    // directly, without a session.
    DriverHandle = std::make_unique<InProcessTransport>(*server_);
    return true;
  }
  // The kernel's attributes are written as through the helper, restore list included.
  session_ = std::make_unique<ClientSession>(*server_, ClientSession::Report{}, attributes);
  DriverHandle = std::make_unique<InProcessTransport>(*session_);
  return true;
}

void BoardConnection::Close() {
  // The counter lives inside DriverHandle, so its report is written before the handle is reset
  // below. Clearing the pointer keeps a second Close from writing the file again.
  if (counter_) {
    std::ofstream(countRequestsPath_) << counter_->Report();
    counter_ = nullptr;
  }
  // The SMBus host identified belongs to the board that was open.
  SmbusHostChipset = 0;
  SmbusBaseAddress = 0;
  KernelSmbusAdapter.reset();
  DriverHandle.reset();
  DirectPorts = nullptr;
  // The session was built on the server and, depending on the board, the attribute or SMBus
  // server, so it is closed while those still exist.
  if (session_) session_->Close();
  session_.reset();
  attributes_.reset();
  smbus_.reset();
  // A non-empty path marks the tree as in use. An error while removing it is ignored, so a
  // leftover folder does not stop the rest of the close.
  if (!smbusTree_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(smbusTree_, ignored);
    smbusTree_.clear();
    SetSysfsRoot("/sys");
  }
  if (kernelTree_) {
    // The path is copied because it is needed after the tree object is gone: the object is
    // destroyed first, then its folder is removed.
    const std::string folder = kernelTree_->Root();
    kernelTree_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    SetSysfsRoot("/sys");
  }
  // The server refers to the board and must go before it. The board itself may live on if the
  // caller shares it.
  server_.reset();
  ports_.reset();
  board_.reset();
}

}  // namespace corvane
