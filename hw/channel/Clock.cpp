#include "hw/channel/Clock.h"

#include <algorithm>
#include <thread>

namespace corvane {

SteadyClock::SteadyClock(double speed)
    : speed_(speed > 0 ? speed : 1.0), origin_(std::chrono::steady_clock::now()) {}

Nanos SteadyClock::Now() const {
  const auto real = std::chrono::steady_clock::now() - origin_;
  return Nanos(static_cast<std::int64_t>(static_cast<double>(real.count()) * speed_));
}

Nanos SteadyClock::RealDuration(Nanos duration) const {
  return Nanos(static_cast<std::int64_t>(static_cast<double>(duration.count()) / speed_));
}

// Sleeps in real time; the loop tops up for rounding so Now() has really
// moved. A sleep nobody can cut short is one system call; one that a stop
// request ends early waits on the thread's own condition, made once per thread.
void SteadyClock::SleepFor(Nanos duration, std::stop_token stop) {
  if (duration.count() <= 0) return;
  const Nanos until = Now() + duration;
  auto realLeft = [&] {
    const Nanos left = until - Now();
    return left.count() <= 0 ? Nanos(0) : RealDuration(left) + Nanos(1);
  };
  if (!stop.stop_possible()) {
    for (Nanos real = realLeft(); real.count() > 0; real = realLeft()) std::this_thread::sleep_for(real);
    return;
  }
  thread_local std::mutex mutex;
  thread_local std::condition_variable_any never;
  std::unique_lock lock(mutex);
  while (!stop.stop_requested()) {
    const Nanos real = realLeft();
    if (real.count() <= 0) return;
    never.wait_for(lock, stop, real, [] { return false; });
  }
}

void VirtualClock::SleepFor(Nanos duration, std::stop_token stop) {
  if (mode_ == Mode::kAutoAdvance) {
    if (duration.count() > 0 && !stop.stop_requested()) now_.fetch_add(duration.count());
    return;
  }
  std::unique_lock lock(mutex_);
  const std::int64_t until = now_.load() + duration.count();
  wakeTimes_.push_back(until);
  moved_.notify_all();
  moved_.wait(lock, stop, [&] { return released_ || now_.load() >= until; });
  wakeTimes_.erase(std::ranges::find(wakeTimes_, until));
}

void VirtualClock::Advance(Nanos duration) {
  {
    // Changing the time under the mutex keeps a sleeper from testing the old value and then
    // missing the notification.
    std::lock_guard lock(mutex_);
    now_.fetch_add(duration.count());
  }
  moved_.notify_all();
}

void VirtualClock::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  moved_.notify_all();
}

// A sleeper whose time has come but which has not run yet is not counted: a
// test advancing the clock while there are sleepers must not move it on
// before the woken thread has done its work.
int VirtualClock::Sleepers() const {
  std::lock_guard lock(mutex_);
  const std::int64_t now = now_.load();
  return static_cast<int>(std::ranges::count_if(wakeTimes_, [now](std::int64_t until) { return until > now; }));
}

namespace {
std::atomic<Clock*> g_clock{nullptr};
}

Clock& CurrentClock() {
  if (Clock* clock = g_clock.load()) return *clock;
  // Built on first use, so its origin is that moment.
  static SteadyClock machine;
  return machine;
}

void SetCurrentClock(Clock* clock) { g_clock.store(clock); }

}  // namespace corvane
