#include "sim/physics/Machine.h"

#include <algorithm>
#include <cmath>

namespace corvane::sim {
namespace {

// Integration step and the most steps one catch-up runs: after ten minutes
// every lag of the model has settled, so older time is skipped.
constexpr Nanos kStep = std::chrono::milliseconds(50);
constexpr std::int64_t kMaxCatchUpSteps = 12000;

// Fans: time constants of speeding up and of coasting down, the full-power
// kick a standing fan gets when it starts, the speed below which a coasting
// fan counts as stopped, and the relative noise of a tachometer reading.
constexpr double kSpinUpTauS = 0.8;
constexpr double kCoastTauS = 2.0;
constexpr double kKickS = 0.5;
constexpr double kStopRpm = 30.0;
constexpr double kTachNoise = 0.004;

// Heat: CPU power at idle and at full load (nominal clock), the power of the
// rest of the board, and the thermal conductances in W/K of the heat sink
// (still air, plus the CPU fan's and the system fan's airflow at top speed)
// and of the case (still air plus the system fan at top speed).
constexpr double kIdleWatts = 22.0;
constexpr double kFullLoadWatts = 65.0;
constexpr double kBoardWatts = 30.0;
constexpr double kHeatsinkStillAir = 1.0;
constexpr double kHeatsinkCpuFan = 1.6;
constexpr double kHeatsinkSystemFan = 0.3;
constexpr double kCaseStillAir = 3.0;
constexpr double kCaseSystemFan = 12.0;
// Thermal lags: the heat sink's and the case's time constants.
constexpr double kCpuTauS = 12.0;
constexpr double kCaseTauS = 45.0;

constexpr double kMaxClockFactor = 4.0;

double Clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// Fraction of the way to `target` a first-order lag covers in `dt`.
double LagFraction(double dt, double tau) { return 1.0 - std::exp(-dt / tau); }

// Steady speed of a turning fan at duty `duty` (at or above its stall duty).
double SpeedForDuty(const FanSpec& spec, double duty) {
  if (spec.stallDuty >= 1.0) return spec.topRpm;
  const double span = (duty - spec.stallDuty) / (1.0 - spec.stallDuty);
  return spec.stallRpm + (spec.topRpm - spec.stallRpm) * Clamp01(span);
}

}  // namespace

MachineSpec DefaultMachineSpec() {
  return {{4800.0, 1200.0, 0.16, 0.22}, {2900.0, 750.0, 0.18, 0.25}};
}

double AutoDuty(const AutoCurve& curve, double tempC) {
  if (tempC <= curve.offC) return 0.0;
  if (tempC < curve.startC) return Clamp01(curve.startDuty);
  if (tempC >= curve.fullC) return 1.0;
  const double span = (tempC - curve.startC) / (curve.fullC - curve.startC);
  return Clamp01(curve.startDuty + (1.0 - curve.startDuty) * span);
}

Machine::Machine(MachineSpec spec)
    : ratedCoreVolts_(spec.coreVolts), coreVolts_(spec.coreVolts), memoryVolts_(spec.memoryVolts) {
  fans_[static_cast<std::size_t>(FanId::kCpu)].spec = spec.cpuFan;
  fans_[static_cast<std::size_t>(FanId::kSystem)].spec = spec.systemFan;
  for (Fan& fan : fans_) fan.rpm = SpeedForDuty(fan.spec, FanDuty(fan));
  caseC_ = CaseTargetC();
  cpuC_ = caseC_ + CpuWatts() / CpuConductance();
  simTime_ = CurrentClock().Now();
  totals_.time = simTime_;
}

MachineSnapshot Machine::Snapshot() {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  MachineSnapshot s;
  s.time = simTime_;
  s.cpuTempC = cpuC_;
  s.systemTempC = caseC_;
  s.loadPercent = loadPercent_;
  s.ambientC = ambientC_;
  s.clockFactor = clockFactor_;
  s.throttlePercent = throttleShare_ * 100.0;
  s.busyPercent = BusyShare() * 100.0;
  s.coreVolts = coreVolts_;
  s.memoryVolts = memoryVolts_;
  for (std::size_t i = 0; i < kFanCount; ++i) {
    const Fan& fan = fans_[i];
    s.fans[i] = {FanDuty(fan) * 100.0, OutputDuty(fan) * 100.0, !fan.drive.automatic, fan.stuck, fan.rpm,
                 fan.rpm * (1.0 + fan.noise)};
  }
  return s;
}

CpuTotals Machine::CpuTotalsNow() {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  return totals_;
}

void Machine::SetLoadPercent(double percent) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  ApplyInputs({.loadPercent = percent});
}

void Machine::SetAmbientC(double celsius) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  ApplyInputs({.ambientC = celsius});
}

void Machine::SetClockFactor(double factor) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  clockFactor_ = std::isnan(factor) ? 1.0 : std::clamp(factor, 0.0, kMaxClockFactor);
}

void Machine::SetThrottlePercent(double percent) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  throttleShare_ = std::isnan(percent) ? 1.0 : std::clamp(percent, 0.0, 100.0) / 100.0;
}

void Machine::SetCoreVolts(double volts) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  if (std::isfinite(volts) && volts >= 0.0) coreVolts_ = volts;
}

void Machine::SetMemoryVolts(double volts) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  if (std::isfinite(volts) && volts >= 0.0) memoryVolts_ = volts;
}

void Machine::SetFanStuck(FanId fan, bool stuck) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  fans_[static_cast<std::size_t>(fan)].stuck = stuck;
}

void Machine::SetFanDrive(FanId fan, const FanDrive& drive) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  fans_[static_cast<std::size_t>(fan)].drive = drive;
}

void Machine::SetInputSource(InputSource source) {
  std::lock_guard lock(mutex_);
  AdvanceLocked();
  inputSource_ = std::move(source);
  inputOrigin_ = simTime_;
  nextInput_ = 0;
  ApplyDueInputs();
}

void Machine::AdvanceLocked() {
  const Nanos now = CurrentClock().Now();
  if (now < simTime_) {  // the program clock was replaced: carry on from its time
    AccumulateTotals(now);
    simTime_ = now;
    inputOrigin_ = now - std::chrono::seconds(nextInput_);
    ApplyDueInputs();
    return;
  }
  std::int64_t steps = (now - simTime_) / kStep;
  if (steps > kMaxCatchUpSteps) {
    simTime_ += kStep * (steps - kMaxCatchUpSteps);
    steps = kMaxCatchUpSteps;
  }
  const double dt = std::chrono::duration<double>(kStep).count();
  ApplyDueInputs();
  for (std::int64_t i = 0; i < steps; ++i) {
    Step(dt);
    simTime_ += kStep;
    ApplyDueInputs();
  }
  AccumulateTotals(now);
}

// The latest input second the state has reached, when it has not been taken yet.
void Machine::ApplyDueInputs() {
  if (!inputSource_ || simTime_ < inputOrigin_) return;
  const std::int64_t reached = (simTime_ - inputOrigin_) / std::chrono::seconds(1);
  if (reached < nextInput_) return;
  // The totals run up to the second's start with the inputs that held before it.
  if (inputOrigin_ + std::chrono::seconds(reached) > totals_.time)
    AccumulateTotals(inputOrigin_ + std::chrono::seconds(reached));
  nextInput_ = reached + 1;
  ApplyInputs(inputSource_(reached));
}

void Machine::ApplyInputs(const MachineInputs& inputs) {
  if (inputs.loadPercent)
    loadPercent_ = std::isnan(*inputs.loadPercent) ? 0.0 : std::clamp(*inputs.loadPercent, 0.0, 100.0);
  if (inputs.ambientC && std::isfinite(*inputs.ambientC)) ambientC_ = *inputs.ambientC;
  if (inputs.stuck)
    for (std::size_t i = 0; i < kFanCount; ++i) fans_[i].stuck = (*inputs.stuck)[i];
}

// The inputs have held since the totals' time: every input change advances first.
void Machine::AccumulateTotals(Nanos now) {
  if (now > totals_.time) {
    const double dt = std::chrono::duration<double>(now - totals_.time).count();
    totals_.runSeconds += dt;
    totals_.clockSeconds += dt * clockFactor_;
    totals_.idleSeconds += dt * (1.0 - BusyShare());
  }
  totals_.time = now;  // an earlier, replaced clock carries on from its own time
}

void Machine::Step(double dt) {
  for (Fan& fan : fans_) StepFan(fan, dt);
  caseC_ += (CaseTargetC() - caseC_) * LagFraction(dt, kCaseTauS);
  const double cpuTarget = caseC_ + CpuWatts() / CpuConductance();
  cpuC_ += (cpuTarget - cpuC_) * LagFraction(dt, kCpuTauS);
}

void Machine::StepFan(Fan& fan, double dt) {
  fan.noise = NextNoise();
  if (fan.stuck) {  // a seized rotor stands still and must start again afterwards
    fan.running = false;
    fan.kickLeftS = 0.0;
    fan.rpm = 0.0;
    return;
  }
  const double duty = FanDuty(fan);
  if (fan.running && duty < fan.spec.stallDuty) {
    fan.running = false;
    fan.kickLeftS = 0.0;
  } else if (!fan.running && duty >= fan.spec.startDuty) {
    fan.running = true;
    fan.kickLeftS = kKickS;
  }
  double target = fan.running ? SpeedForDuty(fan.spec, duty) : 0.0;
  if (fan.kickLeftS > 0.0) {
    target = fan.spec.topRpm;
    fan.kickLeftS -= dt;
  }
  const double tau = target > fan.rpm ? kSpinUpTauS : kCoastTauS;
  fan.rpm += (target - fan.rpm) * LagFraction(dt, tau);
  if (!fan.running && fan.rpm < kStopRpm) fan.rpm = 0.0;
}

double Machine::OutputDuty(const Fan& fan) const {
  const FanDrive& drive = fan.drive;
  double duty = drive.duty;
  if (drive.automatic) {
    const AutoCurve& curve = drive.curve;
    duty = AutoDuty(curve, curve.probe ? Temperature(*curve.probe) : curve.fixedTempC);
  }
  return std::isnan(duty) ? 0.0 : Clamp01(duty);
}

double Machine::FanDuty(const Fan& fan) const {
  const double duty = OutputDuty(fan);
  return fan.drive.inverted ? 1.0 - duty : duty;
}

// A throttled CPU needs longer for the same work; with its clock stopped for
// good it stays busy with whatever it was given.
double Machine::BusyShare() const {
  const double load = loadPercent_ / 100.0;
  if (throttleShare_ <= 0.0) return load > 0.0 ? 1.0 : 0.0;
  return std::min(1.0, load / throttleShare_);
}

// Busy or idle, the CPU draws power only while its clock runs, and with the
// square of its core voltage.
double Machine::CpuWatts() const {
  const double volts = ratedCoreVolts_ > 0.0 ? coreVolts_ / ratedCoreVolts_ : 1.0;
  const double running = (kIdleWatts + (kFullLoadWatts - kIdleWatts) * BusyShare()) * clockFactor_;
  return running * throttleShare_ * volts * volts;
}

double Machine::CpuConductance() const {
  return kHeatsinkStillAir + kHeatsinkCpuFan * Airflow(FanId::kCpu) + kHeatsinkSystemFan * Airflow(FanId::kSystem);
}

double Machine::CaseTargetC() const {
  const double conductance = kCaseStillAir + kCaseSystemFan * Airflow(FanId::kSystem);
  return ambientC_ + (CpuWatts() + kBoardWatts) / conductance;
}

double Machine::Temperature(Probe probe) const { return probe == Probe::kCpu ? cpuC_ : caseC_; }

double Machine::Airflow(FanId id) const {
  const Fan& fan = fans_[static_cast<std::size_t>(id)];
  return fan.spec.topRpm > 0.0 ? fan.rpm / fan.spec.topRpm : 0.0;
}

// xorshift64*: the same sequence on every platform, from a fixed seed.
double Machine::NextNoise() {
  random_ ^= random_ >> 12;
  random_ ^= random_ << 25;
  random_ ^= random_ >> 27;
  const std::uint64_t bits = random_ * 2685821657736338717ull;
  const double unit = static_cast<double>(bits >> 11) * 0x1.0p-53;  // [0, 1)
  return (2.0 * unit - 1.0) * kTachNoise;
}

}  // namespace corvane::sim
