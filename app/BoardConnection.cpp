#include "app/BoardConnection.h"

#include "helper/RequestServer.h"
#include "hw/channel/Channel.h"
#include "hw/channel/X86PortBus.h"
#include "sim/ReferenceBoards.h"

namespace corvane {

BoardConnection::BoardConnection() = default;

BoardConnection::~BoardConnection() { Close(); }

bool BoardConnection::Open(const ChannelOptions& options, std::string& error) {
  Close();
  switch (options.backend) {
    case ChannelOptions::Backend::kHelper: {
      IsNtPlatform = true;
      if (!options.bringUpHelper) {
        DriverHandle = SocketTransport::Connect(options.socketPath, error);
        return DriverHandle != nullptr;
      }
      if (options.bringUpHelper(options.socketPath) && DriverHandle) return true;
      DriverHandle.reset();
      error = "cannot reach corvane-helper at " + options.socketPath + ", nor have it started";
      return false;
    }
    case ChannelOptions::Backend::kSimulated: {
      IsNtPlatform = true;
      board_ = options.customBoard ? options.customBoard : sim::MakeReferenceBoard(options.model);
      if (!board_) {
        error = "unknown simulated board model: " + options.model;
        return false;
      }
      server_ = std::make_unique<RequestServer>(*board_);
      DriverHandle = std::make_unique<InProcessTransport>(*server_);
      return true;
    }
    case ChannelOptions::Backend::kDirect: {
      IsNtPlatform = false;
      ports_ = X86PortBus::Open(error);
      DirectPorts = ports_.get();
      return ports_ != nullptr;
    }
  }
  return false;
}

void BoardConnection::Close() {
  // The SMBus host identified belongs to the board that was open.
  SmbusHostChipset = 0;
  SmbusBaseAddress = 0;
  DriverHandle.reset();
  DirectPorts = nullptr;
  server_.reset();
  ports_.reset();
  board_.reset();
}

}  // namespace corvane
