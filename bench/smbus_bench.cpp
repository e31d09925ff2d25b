// What one CPU temperature reading through the LM90 costs the reading thread:
// the sensor on the simulated QRS board (ICH5 host) over the in-process driver
// transport, its waits sleeping on a clock running 100 times faster than real
// time, so the figure is CPU time, not the transfer's sleeping time.

#include <benchmark/benchmark.h>

#include <memory>

#include "helper/EveryPort.h"
#include "helper/RequestServer.h"
#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "hw/monitor/NSLM90Io.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

void BM_Lm90RemoteRead(benchmark::State& state) {
  SteadyClock fast(100.0);
  SetCurrentClock(&fast);
  auto board = sim::MakeReferenceBoard("QRS");
  const std::unique_ptr<RequestServer> server = ServeEveryPort(*board);
  IsNtPlatform = true;
  DriverHandle = std::make_unique<InProcessTransport>(*server);
  SmbusHostChipset = 0;
  BusLock = std::make_unique<BusSemaphore>();
  {
    NSLM90Io sensor;
    if (!sensor.Detect()) state.SkipWithError("no LM90 answered");
    for (auto _ : state) benchmark::DoNotOptimize(sensor.TryReadRemoteTemperature());
  }
  BusLock.reset();
  DriverHandle.reset();
  SmbusHostChipset = 0;
  SetCurrentClock(nullptr);
}
BENCHMARK(BM_Lm90RemoteRead)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace corvane
