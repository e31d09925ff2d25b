// What one driver request costs on each road to the board: in this process,
// through the helper's socket, and one bare port access on the simulated bus.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/RequestLoop.h"
#include "helper/EveryPort.h"
#include "helper/HelperSocketServer.h"
#include "helper/RequestServer.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/DriverTransport.h"
#include "hw/channel/SocketTransport.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

constexpr std::uint16_t kIdlePort = 0x80;
constexpr int kRepetitions = 9;

// A port read request of the idle POST port.
std::vector<std::uint8_t> PortReadRequest() {
  std::vector<std::uint8_t> buffer(driver::port::kLength, 0);
  driver::Put32(buffer, driver::port::kAddress, kIdlePort);
  return buffer;
}

void RunRequests(benchmark::State& state, DriverTransport& transport) {
  std::vector<std::uint8_t> buffer = PortReadRequest();
  bench::RunUntilRefused(state, [&] { return transport.DeviceIoControl(driver::kReadPort, buffer); });
}

void BM_DriverRequestInProcess(benchmark::State& state) {
  auto board = sim::MakeReferenceBoard("QRS");
  const std::unique_ptr<RequestServer> server = ServeEveryPort(*board);
  InProcessTransport transport(*server);
  RunRequests(state, transport);
}
BENCHMARK(BM_DriverRequestInProcess)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_DriverRequestThroughSocket(benchmark::State& state) {
  char folder[] = "/tmp/corvane-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string socket = std::string(folder) + "/HV_I2cIo";
  auto board = sim::MakeReferenceBoard("QRS");
  HelperSocketServer server(ServeEveryPort(*board), AccessPolicy{::getgid()});
  std::string error;
  std::unique_ptr<SocketTransport> transport;
  if (server.Start(socket, error)) transport = SocketTransport::Connect(socket, error);
  if (transport) RunRequests(state, *transport);
  else state.SkipWithError(error.c_str());
  transport.reset();
  server.Stop();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DriverRequestThroughSocket)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// The floor under the socket figure on this machine: a bare echo of a frame of
// the same size over a Unix stream socket pair, with no framing and no server.
void BM_UnixSocketEchoFloor(benchmark::State& state) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::thread echo([fd = pair[1]] {
    std::uint8_t bytes[64];
    for (ssize_t got; (got = ::recv(fd, bytes, sizeof bytes, 0)) > 0;)
      ::send(fd, bytes, static_cast<std::size_t>(got), MSG_NOSIGNAL);
  });
  std::uint8_t frame[driver::frame::kHeaderLength + driver::port::kLength] = {};
  for (auto _ : state) {
    ::send(pair[0], frame, sizeof frame, MSG_NOSIGNAL);
    benchmark::DoNotOptimize(::recv(pair[0], frame, sizeof frame, MSG_WAITALL));
  }
  ::shutdown(pair[0], SHUT_RDWR);
  echo.join();
  ::close(pair[0]);
  ::close(pair[1]);
}
BENCHMARK(BM_UnixSocketEchoFloor)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_SimulatedPortRead(benchmark::State& state) {
  auto board = sim::MakeReferenceBoard("QRS");
  for (auto _ : state) benchmark::DoNotOptimize(board->InByte(kIdlePort));
}
BENCHMARK(BM_SimulatedPortRead)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace corvane
