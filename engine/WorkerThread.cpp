/*
 * Runs a derived class's Execute() on a thread of its own, with counted pauses, a stop request and
 * calls handed to the user-interface thread. The pause count and the state flags share one mutex.
 * When the thread becomes held, idle, handed off or finished, it notifies both the condition
 * variable, for ordinary waiters, and HandOff, for a user-interface thread that serves calls while
 * it waits.
 */
#include "engine/WorkerThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/HandOff.h"
#include "hw/channel/Clock.h"
#include "hw/channel/PlatformSeams.h"

namespace corvane {
namespace {

struct Stall {
  std::string name;
  std::int64_t afterMs = 0;
};

Stall& TestStall() {
  static Stall stall;
  return stall;
}

}  // namespace

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)) {}

WorkerThread::~WorkerThread() {
  // The owner terminates and waits first; this is the last safety net.
  Terminate();
  // If the thread was never started, this starts it, but Main() sees the stop request and skips
  // Execute(), whose derived object is already destroyed.
  Resume();
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::Resume() {
  std::lock_guard lock(mutex_);
  // The count stops at 0, so a surplus Resume() does not cancel a later Suspend().
  if (pauses_ > 0) --pauses_;
  if (!started_) {
    started_ = true;
    // The thread starts even with pauses left: one Suspend() before the first Resume() takes the
    // count from 1 to 2 and back to 1, and Main() holds before Execute().
    thread_ = std::thread([this] { Main(); });
  }
  changed_.notify_all();
}

void WorkerThread::Suspend() {
  std::lock_guard lock(mutex_);
  ++pauses_;
}

void WorkerThread::SuspendAndWait() {
  Suspend();
  auto stopped = [this] {
    std::lock_guard lock(mutex_);
    return StoppedLocked();
  };
  if (HandOff::OnUiThread()) {
    HandOff::ServeUntil(stopped);
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return StoppedLocked(); });
}

// The caller holds mutex_. A thread that never started counts as stopped, or pausing it would wait
// forever.
bool WorkerThread::StoppedLocked() const { return !started_ || finished_ || held_ || inHandOff_ || idle_; }

bool WorkerThread::Suspended() const {
  std::lock_guard lock(mutex_);
  return pauses_ > 0;
}

void WorkerThread::Terminate() { stop_.request_stop(); }

bool WorkerThread::Terminated() const { return stop_.stop_requested(); }

bool WorkerThread::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_ || !started_;
}

void WorkerThread::WaitFor() {
  // A bare join() would deadlock if the worker sat in Synchronize(), waiting for this same thread
  // to run its call.
  if (HandOff::OnUiThread()) HandOff::ServeUntil([this] { return Finished(); });
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::SetPriority(Priority priority) {
  std::lock_guard lock(mutex_);
  priority_ = priority;
}

WorkerThread::Priority WorkerThread::GetPriority() const {
  std::lock_guard lock(mutex_);
  return priority_;
}

// Must run on the worker itself, because the thread id it passes is the caller's own.
void WorkerThread::ApplyPriority() {
  if (GetPriority() == Priority::kHigher) {
    // One step above normal; an unprivileged process is refused, which is fine.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, -1);
  }
}

void WorkerThread::Main() {
  NameCurrentThread(name_);
  ApplyPriority();
  if (CheckPause()) Execute();
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  HandOff::Notify();
}

bool WorkerThread::CheckPause() {
  bool held = false;
  return CheckPause(held);
}

bool WorkerThread::CheckPause(bool& held) {
  std::unique_lock lock(mutex_);
  held = pauses_ > 0;
  if (held) {
    held_ = true;
    changed_.notify_all();
    HandOff::Notify();
    // The stop token ends this wait too, so a terminated thread leaves even while pauses remain.
    changed_.wait(lock, stop_.get_token(), [this] { return pauses_ == 0; });
    held_ = false;
  }
  return !stop_.stop_requested();
}

bool WorkerThread::HeldAtPause() const {
  std::lock_guard lock(mutex_);
  // After the last Resume(), held_ stays true until the thread wakes, so the count is checked as
  // well.
  return held_ && pauses_ > 0;
}

void WorkerThread::SleepMs(std::int64_t ms) { CurrentClock().SleepMs(ms, stop_.get_token()); }

void WorkerThread::IdleMs(std::int64_t ms) {
  progress_.fetch_add(1);
  SetIdle(true);
  SleepMs(ms);
  while (StallDue() && !Terminated()) SleepMs(ms);
  SetIdle(false);
}

void WorkerThread::StallForTests(std::string name, std::int64_t afterMs) {
  TestStall() = {std::move(name), afterMs};
}

bool WorkerThread::StallDue() const {
  const Stall& stall = TestStall();
  return !stall.name.empty() && stall.name == name_ && CurrentClock().NowMs() >= stall.afterMs;
}

void WorkerThread::SetIdle(bool idle) {
  {
    std::lock_guard lock(mutex_);
    idle_ = idle;
  }
  changed_.notify_all();
  if (idle) HandOff::Notify();
}

// While the call runs the thread touches no device: for whoever pauses it, it
// counts as stopped.
void WorkerThread::Synchronize(const std::function<void()>& call) {
  {
    std::lock_guard lock(mutex_);
    inHandOff_ = true;
  }
  changed_.notify_all();
  HandOff::Notify();
  // The mutex is free during the call, so the call may itself suspend or resume this thread.
  HandOff::Run(call);
  std::lock_guard lock(mutex_);
  inHandOff_ = false;
}

}  // namespace corvane
