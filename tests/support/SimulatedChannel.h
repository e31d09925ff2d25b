#pragma once
// Points the process-wide hardware channel at a simulated board for the life of
// one test, through either back end, and puts the channel back afterwards.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "helper/BoardPorts.h"
#include "helper/EveryPort.h"
#include "helper/RequestServer.h"
#include "hw/channel/Channel.h"
#include "sim/Board.h"

namespace corvane::testing {

// A driver transport that keeps a copy of every request buffer before passing it on.
class RecordingTransport final : public DriverTransport {
 public:
  struct Sent {
    std::uint32_t code;
    std::vector<std::uint8_t> buffer;
  };
  explicit RecordingTransport(DriverRequestSink& sink) : sink_(sink) {}
  bool DeviceIoControl(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    {
      std::lock_guard lock(mutex_);
      sent.push_back({code, {buffer.begin(), buffer.end()}});
    }
    return sink_.Serve(code, buffer);
  }
  // Read only while no other thread sends.
  std::vector<Sent> sent;

 private:
  std::mutex mutex_;
  DriverRequestSink& sink_;
};

enum class Line { kDriver, kDirect };

class SimulatedChannel {
 public:
  explicit SimulatedChannel(std::unique_ptr<sim::Board> board, Line line = Line::kDriver)
      : board_(std::move(board)), server_(ServeEveryPort(*board_)) {
    Open(line);
  }
  // The driver line through a server that serves only the board's own ports,
  // as the helper does; each refused port is told to `report` once.
  SimulatedChannel(std::unique_ptr<sim::Board> board, RequestServer::RefusalReport report)
      : board_(std::move(board)),
        server_(std::make_unique<RequestServer>(*board_, PortsForBoard(SurveyBoard(*board_), *board_),
                                                std::move(report))) {
    Open(Line::kDriver);
  }
  ~SimulatedChannel() {
    DriverHandle.reset();
    DirectPorts = nullptr;
    BusLock.reset();
    IsNtPlatform = true;
    SmbusHostChipset = 0;
    SmbusBaseAddress = 0;
    KernelSmbusAdapter.reset();
  }
  SimulatedChannel(const SimulatedChannel&) = delete;
  SimulatedChannel& operator=(const SimulatedChannel&) = delete;

  sim::Board& board() { return *board_; }
  // Requests sent on the driver line (null on the direct line).
  RecordingTransport* requests() { return transport_; }
  RequestServer& server() { return *server_; }

 private:
  void Open(Line line) {
    SmbusHostChipset = 0;
    SmbusBaseAddress = 0;
    BusLock = std::make_unique<BusSemaphore>();
    if (line == Line::kDriver) {
      IsNtPlatform = true;
      auto transport = std::make_unique<RecordingTransport>(*server_);
      transport_ = transport.get();
      DriverHandle = std::move(transport);
    } else {
      IsNtPlatform = false;
      DirectPorts = board_.get();
    }
  }

  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<RequestServer> server_;
  RecordingTransport* transport_ = nullptr;
};

}  // namespace corvane::testing
