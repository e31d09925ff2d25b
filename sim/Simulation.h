#pragma once
// The simulated board's life over simulated time. At every simulated second
// the machine's load, room temperature and stuck fans are set from the
// scenario (or, without one, the load from this computer's own processors, so
// a busy host heats the simulated CPU); the machine asks for them itself as its
// state advances, so no thread wakes for them. With a state file, one thread
// wakes every simulated second of the program clock and appends the state of
// the machine. The scenario's SMBus faults reach the board's SMBus host
// controller and temperature sensor models at the same seconds (and from the
// start). The simulated processor's time-stamp counter and idle time,
// which the sampling thread measures, come from here as well.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "hw/channel/Clock.h"
#include "hw/channel/PlatformSeams.h"
#include "sim/Board.h"
#include "sim/ReferenceBoards.h"
#include "sim/Scenario.h"
#include "sim/StateFile.h"
#include "sim/cpu/SimulatedCpu.h"
#include "sim/physics/Machine.h"
#include "sim/smbus/Lm90.h"
#include "sim/smbus/SmbusControllers.h"

namespace corvane::sim {

class Simulation {
 public:
  // Drives `board`'s machine (a board without one gets a machine of its own).
  // The processor and the monitor's channels are those of the reference board
  // of the board's model; any other board has the first reference board's
  // processor and no channels.
  // Without a scenario the load follows `host` (null: this computer's
  // processors). An empty `statePath` writes no state file.
  explicit Simulation(Board& board, std::optional<Scenario> scenario = std::nullopt, std::string statePath = {},
                      std::unique_ptr<CpuTimesSource> host = nullptr);
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  // Starts simulated second 0 on the program clock of now. With a state file
  // (started afresh here), its thread writes a line at once and then one every
  // simulated second. A second call while running does nothing.
  void Start();
  // Ends the inputs and the thread, promptly, even in the middle of its wait.
  // One simulation drives a machine at a time: stopping ends the machine's
  // inputs and the scenario's SMBus faults.
  void Stop();

  TimeStampCounter& Tsc() { return tsc_; }
  CpuTimesSource& CpuTimes() { return cpuTimes_; }
  std::string ProcessorName() const { return hardware_.cpu.name; }
  // State lines written since the start; a line is in the file when it counts.
  std::uint64_t Steps() const { return steps_.load(); }

 private:
  void Run(std::stop_token stop, Clock& clock, Nanos origin);
  MachineInputs InputsAt(std::int64_t second);
  void ApplySmbusFaults(const SmbusFaults& faults);
  std::optional<double> HostLoad();
  std::string StateLine(std::int64_t second);

  std::shared_ptr<Machine> machine_;
  std::shared_ptr<VoltageRegulators> regulators_;  // null: no GPIO-steered regulators
  BoardHardware hardware_;
  std::optional<Scenario> scenario_;
  // The models the scenario's SMBus faults act on; null where the board has none.
  std::shared_ptr<SmbusController> smbusHost_;
  std::shared_ptr<Lm90> sensor_;
  std::string statePath_;
  std::unique_ptr<CpuTimesSource> host_;
  std::optional<corvane::CpuTimes> hostBaseline_;
  Nanos lastHostRead_{0};  // program clock
  // The machine's fan behind each monitor channel: the one its tachometer
  // watches, else the one its output drives.
  std::array<std::optional<FanId>, kScenarioChannels> channelFans_{};
  SimulatedTimeStampCounter tsc_;
  SimulatedCpuTimes cpuTimes_;
  StateFile stateFile_;
  std::atomic<std::uint64_t> steps_{0};
  bool started_ = false;
  std::jthread thread_;
};

}  // namespace corvane::sim
