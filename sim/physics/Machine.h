#pragma once
// The physical machine behind a simulated board: a CPU fan and a system fan
// that follow their drive signals with inertia, and a CPU and a case that heat
// up with the load and cool with the airflow. Time is the program clock
// (CurrentClock()); the state advances lazily, in fixed steps, whenever it is
// read or an input changes, so a faster or a virtual clock runs it faster and a
// given sequence of times always gives the same results.
//
// Thread-safe: every public member may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "hw/channel/Clock.h"

namespace corvane::sim {

enum class FanId : std::uint8_t { kCpu, kSystem };
// The machine's temperature probes: the CPU's thermal diode and the board/case sensor.
enum class Probe : std::uint8_t { kCpu, kSystem };
constexpr std::size_t kFanCount = 2;

// A fan's mechanics. Duties are fractions 0..1 of full drive.
struct FanSpec {
  double topRpm;     // speed at full duty
  double stallRpm;   // speed at the stall duty, the slowest it keeps turning
  double stallDuty;  // a turning fan stops below this duty
  double startDuty;  // a standing fan needs at least this duty to start
};

struct MachineSpec {
  FanSpec cpuFan;
  FanSpec systemFan;
  // The regulators' outputs as the board starts: the processor's core voltage
  // (its rated one, the voltage its power figures hold for) and the memory's.
  double coreVolts = 1.50;
  double memoryVolts = 2.50;
};
// A 4800 RPM CPU fan and a 2900 RPM system fan.
MachineSpec DefaultMachineSpec();

// A chip's automatic fan curve: off at or below `offC`, `startDuty` up to
// `startC`, rising linearly to full duty at `fullC`.
struct AutoCurve {
  std::optional<Probe> probe;  // the machine temperature the curve follows...
  double fixedTempC = 0.0;     // ...or this one, when the chip's input is not wired to the machine
  double offC = 0.0;
  double startC = 40.0;
  double fullC = 60.0;
  double startDuty = 0.5;
};
// The duty (0..1) the curve gives at `tempC`.
double AutoDuty(const AutoCurve& curve, double tempC);

// How a fan output drives its fan.
struct FanDrive {
  bool automatic = false;  // the chip's own curve instead of a duty set by software
  double duty = 1.0;       // software duty 0..1
  AutoCurve curve;
  bool inverted = false;   // active-low output: the fan sees 1 - duty
};

struct FanSnapshot {
  double dutyPercent = 0.0;    // what the fan sees now, 0..100
  double outputPercent = 0.0;  // the driving output's own duty, before an active-low inversion
  bool softwareMode = true;    // false while the chip's automatic curve drives it
  bool stuck = false;
  double rpm = 0.0;            // true speed
  double measuredRpm = 0.0;    // as a tachometer sees it, with a little noise
};

struct MachineSnapshot {
  Nanos time{0};  // simulated time the state belongs to
  double cpuTempC = 0.0;
  double systemTempC = 0.0;
  double loadPercent = 0.0;
  double ambientC = 0.0;
  double clockFactor = 1.0;
  double throttlePercent = 100.0;  // share of time the CPU clock runs
  double busyPercent = 0.0;        // share of time the CPU is busy: the load, stretched by throttling
  double coreVolts = 0.0;
  double memoryVolts = 0.0;
  std::array<FanSnapshot, kFanCount> fans{};  // indexed by FanId
};

// What the CPU has done since the machine was made, integrated over the
// program clock's time: the sources of a simulated time-stamp counter and of
// the processor's idle time.
struct CpuTotals {
  Nanos time{0};              // the program-clock time the totals reach
  double runSeconds = 0.0;    // time the machine has run
  double clockSeconds = 0.0;  // the same, weighted by the clock factor: seconds at the nominal clock
  double idleSeconds = 0.0;   // the same, weighted by the idle share 1 - busy / 100
};

// What the outside world sets on the machine for one simulated second; an
// absent value leaves that input as it is.
struct MachineInputs {
  std::optional<double> loadPercent = std::nullopt;
  std::optional<double> ambientC = std::nullopt;
  std::optional<std::array<bool, kFanCount>> stuck = std::nullopt;  // indexed by FanId
};
// Gives the inputs of simulated second `second` (0 = when the source was set).
using InputSource = std::function<MachineInputs(std::int64_t second)>;

class Machine {
 public:
  // Starts settled: fans at the speed of full duty, temperatures at equilibrium
  // for the default inputs (25 C ambient, 5 % load, nominal clock).
  explicit Machine(MachineSpec spec = DefaultMachineSpec());

  MachineSnapshot Snapshot();
  // Totals up to the present instant of the program clock (not rounded to the physics step).
  CpuTotals CpuTotalsNow();

  // --- inputs ---
  void SetLoadPercent(double percent);  // clamped to 0..100
  void SetAmbientC(double celsius);
  void SetClockFactor(double factor);   // CPU clock relative to nominal, clamped to 0..4
  // Clock throttling: the CPU clock runs only `percent` of the time (clamped to
  // 0..100). Power falls in proportion, and so does the work the CPU gets
  // through: a load of L % of the unthrottled CPU keeps it busy L / percent of
  // the time (at most all of it). The time-stamp counter keeps its rate.
  void SetThrottlePercent(double percent);
  // The core voltage: the CPU's power grows with its square over the rated one.
  void SetCoreVolts(double volts);
  void SetMemoryVolts(double volts);
  // A stuck fan never turns, whatever its duty.
  void SetFanStuck(FanId fan, bool stuck);
  // Called by the chip model whose output drives the fan.
  void SetFanDrive(FanId fan, const FanDrive& drive);
  // From now on the machine takes its inputs from `source` at every whole
  // simulated second since this call, the first at once, as its state advances
  // past each: no thread needs to wake to feed it. A second passed over by a
  // jump of the clock is skipped. The source is called with the machine's lock
  // held and must not call the machine. An empty source ends this.
  void SetInputSource(InputSource source);

 private:
  struct Fan {
    FanSpec spec;
    FanDrive drive;
    bool stuck = false;
    bool running = true;
    double kickLeftS = 0.0;  // seconds of spin-up kick left
    double rpm = 0.0;
    double noise = 0.0;      // relative tachometer error of the current step
  };

  void AdvanceLocked();
  void ApplyDueInputs();
  void ApplyInputs(const MachineInputs& inputs);
  void AccumulateTotals(Nanos now);
  void Step(double dt);
  void StepFan(Fan& fan, double dt);
  double OutputDuty(const Fan& fan) const;
  double FanDuty(const Fan& fan) const;
  double BusyShare() const;
  double CpuWatts() const;
  double CpuConductance() const;  // W/K from the CPU to the case air
  double CaseTargetC() const;
  double Temperature(Probe probe) const;
  double Airflow(FanId fan) const;
  double NextNoise();

  mutable std::mutex mutex_;
  std::array<Fan, kFanCount> fans_;
  double loadPercent_ = 5.0;
  double ambientC_ = 25.0;
  double clockFactor_ = 1.0;
  double throttleShare_ = 1.0;
  double ratedCoreVolts_;
  double coreVolts_;
  double memoryVolts_;
  double cpuC_ = 0.0;
  double caseC_ = 0.0;
  Nanos simTime_{0};
  CpuTotals totals_;
  InputSource inputSource_;
  Nanos inputOrigin_{0};        // the simulated time of input second 0
  std::int64_t nextInput_ = 0;  // the next input second due
  std::uint64_t random_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace corvane::sim
