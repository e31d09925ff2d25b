#pragma once
// Brings the hardware channel up the way the user chose: through the helper
// daemon's socket, straight to a simulated board in this process, or with
// direct port instructions. Owns whatever the channel's process-wide state
// points at, and closes it again.

#include <functional>
#include <memory>
#include <string>

#include "hw/channel/SocketTransport.h"

namespace corvane {
namespace sim {
class Board;
class KernelTree;
}  // namespace sim
class AttributeServer;
class ClientSession;
class CountingTransport;
class RequestServer;
class SmbusServer;
class X86PortBus;

struct ChannelOptions {
  enum class Backend { kHelper, kSimulated, kDirect };
  Backend backend = Backend::kHelper;
  std::string model = "QRS";                // simulated board's model code
  std::string socketPath = kDefaultHelperSocket;
  // A board assembled by the caller, simulated in place of the reference board.
  std::shared_ptr<sim::Board> customBoard;
  // Simulated only: the board's SMBus controller is owned by a kernel driver,
  // and the program goes through that driver's i2c-dev adapter.
  bool kernelOwnsSmbus = false;
  // Not empty: every driver request is counted, by thread and by what it
  // touches, and the counts are written to this file when the channel closes.
  std::string countRequestsPath;
  // Helper only: brings the helper up (the service manager starts or installs
  // it) and connects DriverHandle to `socketPath`; true when connected. None:
  // a plain connection.
  std::function<bool(const std::string& socketPath)> bringUpHelper;
};

class BoardConnection {
 public:
  BoardConnection();
  ~BoardConnection();
  BoardConnection(const BoardConnection&) = delete;
  BoardConnection& operator=(const BoardConnection&) = delete;

  // Sets IsNtPlatform and opens DriverHandle (or the direct ports). False, with a
  // message in `error`, when the board cannot be reached; the channel stays closed.
  bool Open(const ChannelOptions& options, std::string& error);
  // Closes the driver handle and forgets the direct ports; writes the request
  // counts when asked to count them.
  void Close();

  // The simulated board, when simulating; null otherwise.
  sim::Board* SimulatedBoard() const { return board_.get(); }
  // The simulated kernel board's sysfs tree, when simulating one; null otherwise.
  sim::KernelTree* SimulatedKernelTree() const { return kernelTree_.get(); }

 private:
  bool OpenBackend(const ChannelOptions& options, std::string& error);
  bool OpenSimulated(const ChannelOptions& options, std::string& error);

  std::shared_ptr<sim::Board> board_;
  std::unique_ptr<RequestServer> server_;
  std::unique_ptr<sim::KernelTree> kernelTree_;
  std::unique_ptr<AttributeServer> attributes_;
  std::unique_ptr<ClientSession> session_;
  std::unique_ptr<SmbusServer> smbus_;
  std::string smbusTree_;  // the kernel-owned SMBus's stand-in /sys and /dev
  std::unique_ptr<X86PortBus> ports_;
  CountingTransport* counter_ = nullptr;  // owned by DriverHandle
  std::string countRequestsPath_;
};

}  // namespace corvane
