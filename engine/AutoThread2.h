#pragma once
// Automatic fan control and the two temperature protections. Every 2 seconds
// it reads the CPU temperature, aims each fan at a speed that grows with the
// distance above the set point (in Auto Mode), runs both fans at full duty from
// the first temperature limit, and from the second (the deadline) takes back
// overclock and overvoltage, throttles and warns the user.

#include <atomic>
#include <functional>
#include <mutex>

#include "engine/EngineHost.h"
#include "engine/WorkerThread.h"

namespace corvane {

class CheckBalancedThread;

class AutoThread2 final : public WorkerThread {
 public:
  // `balance`: the balance-check thread (may be null): its learnt difference of
  // the balance speeds is used, and it is held paused while a protection is on.
  AutoThread2(EngineHost& host, CheckBalancedThread* balance);
  ~AutoThread2() override;

  // One cycle without its sleep: read, control law, full-fan, deadline.
  void Cycle();
  // Drive one fan towards a speed through its table.
  void SetCpuFanRpm(int target);
  void SetSysFanRpm(int target);
  // Ends both protections (a mode was applied); the balance check goes on.
  void ClearProtections();

  std::atomic<bool> DeadlineActive{false};
  std::atomic<bool> FansFullActive{false};
  // The deadline limit in degrees Celsius, read once from the settings.
  const double DeadlineTemp;

  static constexpr std::int64_t kCycleMs = 2000;
  static constexpr int kDefaultDeadlineTemp = 70;
  // Both protections end this many degrees below their limit.
  static constexpr double kExitMargin = 5.0;
  // Above this load the fans aim at their balance speeds instead of the base speed.
  static constexpr int kHeavyLoadPercent = 80;
  static constexpr double kBaseRpm = 2000.0;
  static constexpr double kCpuRpmPerDegree = 200.0;
  static constexpr double kSysRpmPerDegree = 150.0;

 protected:
  void Execute() override;

 private:
  // Writes `duty` to the output unless it already holds it.
  void SteerFan(int channel, int duty);
  void ControlLaw(double t);
  void FullFanProtection(double t);
  void DeadlineProtection(double t);
  void Protect(std::atomic<bool>& active, double t, double limit, const std::function<void()>& enter);
  // Holds the balance check while a protection is on, lets it go when none is.
  void UpdateBalanceHold();

  EngineHost& host_;
  CheckBalancedThread* balance_;
  std::mutex holdMutex_;
  bool balanceHeld_ = false;
};

}  // namespace corvane
