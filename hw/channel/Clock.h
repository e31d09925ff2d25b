#pragma once
// The one clock every wait of the program goes through. The real clock may run
// faster than real time (simulation speed factor); tests use a virtual clock.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

namespace corvane {

using Nanos = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since this clock's origin.
  virtual Nanos Now() const = 0;
  // Returns once Now() has advanced by at least `duration`.
  void SleepFor(Nanos duration) { SleepFor(duration, std::stop_token{}); }
  // The same, but returns early once `stop` is requested.
  virtual void SleepFor(Nanos duration, std::stop_token stop) = 0;
  // About how much real time `duration` of this clock takes to pass, for a
  // wait that must be given in real time (a poll's timeout).
  virtual Nanos RealDuration(Nanos duration) const { return duration; }

  std::int64_t NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now()).count();
  }
  void SleepMs(std::int64_t ms, std::stop_token stop = {}) {
    SleepFor(std::chrono::milliseconds(ms), std::move(stop));
  }
};

// Steady clock of the machine, optionally running `speed` times faster than real time.
class SteadyClock final : public Clock {
 public:
  explicit SteadyClock(double speed = 1.0);
  Nanos Now() const override;
  using Clock::SleepFor;
  void SleepFor(Nanos duration, std::stop_token stop) override;
  Nanos RealDuration(Nanos duration) const override;
  double Speed() const { return speed_; }

 private:
  double speed_;
  std::chrono::steady_clock::time_point origin_;
};

// A clock that only moves when told to.
// kAutoAdvance: SleepFor moves time forward itself, so a single thread never blocks.
// kManual: SleepFor blocks until Advance() has moved time past the wake-up point.
class VirtualClock final : public Clock {
 public:
  enum class Mode { kAutoAdvance, kManual };
  explicit VirtualClock(Mode mode = Mode::kAutoAdvance) : mode_(mode) {}
  ~VirtualClock() override { Release(); }
  Nanos Now() const override { return Nanos(now_.load()); }
  using Clock::SleepFor;
  void SleepFor(Nanos duration, std::stop_token stop) override;
  // Its time moves only when told: a real-time wait on it looks again at
  // least every kRealLook.
  Nanos RealDuration(Nanos duration) const override { return std::min<Nanos>(duration, kRealLook); }
  void Advance(Nanos duration);
  // Wakes every sleeper for good (manual mode); used before threads are joined.
  void Release();
  // Number of threads blocked in SleepFor, waiting for a time not yet reached
  // (manual mode).
  int Sleepers() const;

 private:
  static constexpr Nanos kRealLook = std::chrono::milliseconds(10);
  Mode mode_;
  std::atomic<std::int64_t> now_{0};
  mutable std::mutex mutex_;
  std::condition_variable_any moved_;
  std::vector<std::int64_t> wakeTimes_;  // of the threads in SleepFor
  bool released_ = false;
};

// The clock used by every wait; the machine's steady clock unless replaced.
Clock& CurrentClock();
// Replaces the clock (nullptr restores the machine's clock). Not owned.
void SetCurrentClock(Clock* clock);

}  // namespace corvane
