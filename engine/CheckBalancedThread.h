#pragma once
// The balance check: after half a minute of heavy load under automatic control,
// with the CPU temperature above the set point and steady to a degree since the
// previous check, the fans' current speeds become the balance speeds that the
// automatic control aims at, and are stored for the Normal and Fuzzy-high modes.

#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/EngineHost.h"
#include "engine/WorkerThread.h"

namespace corvane {

class CheckBalancedThread final : public WorkerThread {
 public:
  explicit CheckBalancedThread(EngineHost& host);
  ~CheckBalancedThread() override;

  // One second of the check, without the sleep that follows it. Called by the
  // thread's loop; tests call it directly.
  void Cycle();

  // Consecutive seconds of Auto Mode and load above kLoadLimitPercent.
  std::atomic<int> QualifyCount{0};
  // CPU temperature at the previous check and at this one, degrees Celsius.
  std::atomic<double> PrevTemp{0.0}, CurTemp{0.0};
  // CPU fan balance speed minus system fan balance speed, fixed at the first
  // steady check; read by the automatic fan control.
  std::atomic<int> BalDiff{0};

  static constexpr int kQualifySeconds = 30;
  static constexpr int kLoadLimitPercent = 80;    // the load must be above it
  static constexpr int kSteadyDegrees = 1;        // on whole degrees
  static constexpr int kReadingCount = 3;
  static constexpr std::int64_t kReadingGapMs = 200;
  static constexpr int kMaxScatterRpm = 1000;     // pairwise, exclusive
  static constexpr int kRpmLimit = 10000;         // each reading, exclusive
  static constexpr std::int64_t kSleepMs = 1000;

 protected:
  void Execute() override;

 private:
  bool Qualifies() const;
  void Check();
  bool TemperatureSteady() const;
  std::optional<int> MeasureSteadyRpm(int channel);
  void LearnBalanceSpeed(Fan fan, int channel, std::atomic<int>& balanceRpm);

  EngineHost& host_;
};

}  // namespace corvane
