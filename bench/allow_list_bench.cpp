// What the helper's port allow-list costs a request: the same monitor register
// read (the program's most frequent request) served with and without the
// check, through the helper's socket and in this process.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/RequestLoop.h"
#include "helper/BoardPorts.h"
#include "helper/EveryPort.h"
#include "helper/HelperSocketServer.h"
#include "helper/RequestServer.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/SocketTransport.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

constexpr int kRepetitions = 9;

// Temperature 2 of the QRS board's IT8712F through 0x295/0x296.
std::vector<std::uint8_t> MonitorReadRequest() {
  std::vector<std::uint8_t> buffer(driver::indexed::kLength, 0);
  driver::Put32(buffer, driver::indexed::kIndexPort, 0x295);
  driver::Put32(buffer, driver::indexed::kDataPort, 0x296);
  driver::Put32(buffer, driver::indexed::kRegister, 0x2A);
  return buffer;
}

// range(0): 1 with the board's allow-list, 0 serving every port unchecked.
std::unique_ptr<RequestServer> Server(sim::Board& board, const benchmark::State& state) {
  if (state.range(0) == 0) return ServeEveryPort(board);
  return std::make_unique<RequestServer>(board, PortsForBoard(SurveyBoard(board), board), nullptr);
}

void Run(benchmark::State& state, DriverRequestSink& sink) {
  std::vector<std::uint8_t> buffer = MonitorReadRequest();
  bench::RunUntilRefused(state, [&] { return sink.Serve(driver::kReadIndexed, buffer); });
}

void BM_AllowListInProcess(benchmark::State& state) {
  auto board = sim::MakeReferenceBoard("QRS");
  auto server = Server(*board, state);
  Run(state, *server);
}
BENCHMARK(BM_AllowListInProcess)->Arg(0)->Arg(1)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Hands each request to the socket transport as a sink would.
class TransportSink final : public DriverRequestSink {
 public:
  explicit TransportSink(DriverTransport& transport) : transport_(transport) {}
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    return transport_.DeviceIoControl(code, buffer);
  }

 private:
  DriverTransport& transport_;
};

void BM_AllowListThroughSocket(benchmark::State& state) {
  char folder[] = "/tmp/corvane-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string socket = std::string(folder) + "/HV_I2cIo";
  auto board = sim::MakeReferenceBoard("QRS");
  auto requests = Server(*board, state);
  HelperSocketServer server(*requests, AccessPolicy{::getgid()});
  std::string error;
  std::unique_ptr<SocketTransport> transport;
  if (server.Start(socket, error)) transport = SocketTransport::Connect(socket, error);
  if (transport) {
    TransportSink sink(*transport);
    Run(state, sink);
  } else {
    state.SkipWithError(error.c_str());
  }
  transport.reset();
  server.Stop();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AllowListThroughSocket)->Arg(0)->Arg(1)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace corvane
