#include "sim/Simulation.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "sim/HostIdle.h"
#include "sim/chipset/VoltageRegulators.h"

namespace corvane::sim {
namespace {

using OrderedJson = nlohmann::ordered_json;

constexpr std::chrono::seconds kStepPeriod{1};
// Host processor time (one processor's worth) a load figure needs: the
// kernel counts in hundredths of a second, so shorter spans are mostly rounding.
constexpr Nanos kMinHostSpan = std::chrono::milliseconds(500);
constexpr double kMinHostSpanS = std::chrono::duration<double>(kMinHostSpan).count();

// A board that is not a reference board gets the first one's processor and no channels.
BoardHardware HardwareOf(const Board& board) {
  if (auto known = ReferenceBoardHardware(board.Model())) return *std::move(known);
  BoardHardware generic;
  if (auto first = ReferenceBoardHardware(ReferenceBoardModels().front())) generic.cpu = first->cpu;
  return generic;
}

std::size_t Index(FanId fan) { return static_cast<std::size_t>(fan); }

double Round(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

}  // namespace

Simulation::Simulation(Board& board, std::optional<Scenario> scenario, std::string statePath,
                       std::unique_ptr<CpuTimesSource> host)
    : machine_(board.GetMachine() ? board.GetMachine() : std::make_shared<Machine>()),
      regulators_(board.GetRegulators()),
      hardware_(HardwareOf(board)),
      scenario_(std::move(scenario)),
      smbusHost_(board.SmbusHost()),
      sensor_(std::dynamic_pointer_cast<Lm90>(board.Smbus().Shared(kLm90Address))),
      statePath_(std::move(statePath)),
      host_(host ? std::move(host) : MakeHostIdle()),
      tsc_(machine_, hardware_.cpu.NominalMhz()),
      cpuTimes_(machine_) {
  const MonitorWiring& wiring = hardware_.wiring;
  for (std::size_t c = 0; c < channelFans_.size(); ++c)
    channelFans_[c] = wiring.tachometers[c] ? wiring.tachometers[c] : wiring.fanOutputs[c];
}

Simulation::~Simulation() { Stop(); }

void Simulation::Start() {
  if (started_) return;
  started_ = true;
  // Faults from the start reach the board before anything probes it.
  if (scenario_) ApplySmbusFaults(SmbusFaultsAt(*scenario_, 0.0));
  machine_->SetInputSource([this](std::int64_t second) { return InputsAt(second); });
  if (statePath_.empty()) return;
  stateFile_.Open(statePath_);
  Clock& clock = CurrentClock();
  const Nanos origin = clock.Now();
  thread_ = std::jthread([this, &clock, origin](std::stop_token stop) { Run(std::move(stop), clock, origin); });
}

void Simulation::Stop() {
  if (!started_) return;
  started_ = false;
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  machine_->SetInputSource(nullptr);
  if (scenario_) ApplySmbusFaults({});
}

void Simulation::Run(std::stop_token stop, Clock& clock, Nanos origin) {
  NameCurrentThread("Simulation");
  std::int64_t second = 0;
  while (!stop.stop_requested()) {
    if (stateFile_.IsOpen()) stateFile_.Append(StateLine(second));
    steps_.fetch_add(1);
    clock.SleepFor(origin + kStepPeriod * (second + 1) - clock.Now(), stop);
    // A clock that jumped, or a wake-up that came late, skips the seconds passed over.
    second = std::max(second + 1, (clock.Now() - origin) / kStepPeriod);
  }
}

// Called by the machine, with its lock held, as its state reaches each second.
MachineInputs Simulation::InputsAt(std::int64_t second) {
  if (!scenario_) return {.loadPercent = HostLoad()};
  const ScenarioPoint point = ScenarioAt(*scenario_, static_cast<double>(second));
  ApplySmbusFaults(SmbusFaultsAt(*scenario_, static_cast<double>(second)));
  std::array<bool, kFanCount> stuck{};
  for (FanId fan : {FanId::kCpu, FanId::kSystem})
    for (std::size_t c = 0; c < channelFans_.size(); ++c)
      stuck[Index(fan)] = stuck[Index(fan)] || (point.stuck[c] && channelFans_[c] == fan);
  return {.loadPercent = point.loadPercent, .ambientC = point.ambientC, .stuck = stuck};
}

// Set every second, not only on a change: a setting that a power-on of the
// controller overwrote at the same instant comes back a second later.
void Simulation::ApplySmbusFaults(const SmbusFaults& faults) {
  if (scenario_->smbusFaults.empty()) return;  // tests may set the models' faults themselves
  if (smbusHost_) smbusHost_->SetStuckBusy(faults.controllerBusy);
  if (sensor_) sensor_->SetAnswering(!faults.sensorSilent);
}

// The host's load over the time since the last figure, by the idle share of
// its processors; none while it cannot be told.
std::optional<double> Simulation::HostLoad() {
  // Seconds reached together (a catch-up of many at once) or faster than the
  // host could tell a load keep the last one without reading the host.
  const Nanos clockNow = CurrentClock().Now();
  if (hostBaseline_ && clockNow >= lastHostRead_ && clockNow - lastHostRead_ < kMinHostSpan) return std::nullopt;
  lastHostRead_ = clockNow;
  corvane::CpuTimes now;
  if (!host_->Read(now)) return std::nullopt;
  if (!hostBaseline_ || now.timeSeconds < hostBaseline_->timeSeconds) {
    hostBaseline_ = now;
    return std::nullopt;
  }
  const double span = now.timeSeconds - hostBaseline_->timeSeconds;
  if (span < kMinHostSpanS) return std::nullopt;
  const double idleShare = (now.idleSeconds - hostBaseline_->idleSeconds) / span;
  hostBaseline_ = now;
  return 100.0 - idleShare * 100.0 / std::max(now.processors, 1);
}

// One line of the state file. A channel's duty is its output's duty register
// value (null where the chip has no such output, 0 where the output drives no
// fan); its speed is that of the fan on its tachometer (0 for none). The FSB is
// the one the clock generator's PLL makes (the processor's sold-for bus times
// the clock factor it sets). Values of chips the board does not simulate are null.
std::string Simulation::StateLine(std::int64_t second) {
  const MachineSnapshot s = machine_->Snapshot();
  OrderedJson fans = OrderedJson::object();
  for (std::size_t c = 0; c < channelFans_.size(); ++c) {
    const auto& output = hardware_.wiring.fanOutputs[c];
    const auto& tachometer = hardware_.wiring.tachometers[c];
    const int fullScale = hardware_.dutyFullScale[c];
    OrderedJson fan{{"duty", nullptr}, {"software", nullptr}};
    if (fullScale > 0 && output) {
      const FanSnapshot& driven = s.fans[Index(*output)];
      fan["duty"] = std::lround(driven.outputPercent / 100.0 * fullScale);
      fan["software"] = driven.softwareMode;
    } else if (fullScale > 0) {
      fan["duty"] = 0;
    }
    fan["rpm"] = tachometer ? std::lround(s.fans[Index(*tachometer)].rpm) : 0;
    fans[std::to_string(c + 1)] = std::move(fan);
  }
  const OrderedJson line{
      {"t", second},
      {"cpuTempC", Round(s.cpuTempC, 2)},
      {"systemTempC", Round(s.systemTempC, 2)},
      {"loadPercent", Round(s.loadPercent, 1)},
      {"ambientC", Round(s.ambientC, 2)},
      {"fans", std::move(fans)},
      {"fsbMhz", hardware_.clockGenerator ? OrderedJson(Round(hardware_.cpu.fsbMhz * s.clockFactor, 2)) : nullptr},
      {"cpuMhz", Round(hardware_.cpu.NominalMhz() * s.clockFactor, 2)},
      {"throttlePercent", Round(s.throttlePercent, 2)},
      {"vcoreStep", regulators_ ? OrderedJson(regulators_->VcoreStep()) : OrderedJson(nullptr)},
      {"vdimmStep", regulators_ ? OrderedJson(regulators_->VdimmStep()) : OrderedJson(nullptr)},
  };
  return line.dump();
}

}  // namespace corvane::sim
