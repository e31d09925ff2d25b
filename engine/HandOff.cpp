/*
 * Queues calls from worker threads and runs them in order on the user-interface thread, with one
 * mutex and one condition variable shared by both sides. Run queues a call, fires the waker and
 * sleeps until RunPending marks it done; ServeUntil repeats RunPending while it waits for its own
 * condition. SetUiThread must come first, or Run queues even the user-interface thread's own
 * calls.
 */
#include "engine/HandOff.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

struct Pending {
  std::function<void()> call;
  bool done = false;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable changed;  // a call was queued, ran, or Notify()
  std::deque<Pending*> calls;
  std::uint64_t notifications = 0;  // counts Notify() calls
  std::thread::id uiThread;
  std::function<void()> waker;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

}  // namespace

void HandOff::SetUiThread() {
  std::lock_guard lock(TheQueue().mutex);
  TheQueue().uiThread = std::this_thread::get_id();
}

bool HandOff::OnUiThread() {
  std::lock_guard lock(TheQueue().mutex);
  return TheQueue().uiThread == std::this_thread::get_id();
}

void HandOff::SetWaker(std::function<void()> waker) {
  std::lock_guard lock(TheQueue().mutex);
  TheQueue().waker = std::move(waker);
}

void HandOff::Run(const std::function<void()>& call) {
  if (OnUiThread()) {
    call();
    return;
  }
  Queue& q = TheQueue();
  // Lives on this stack frame while the queue holds its address, so Run must not return before
  // done is set.
  Pending pending{call};
  std::function<void()> waker;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(&pending);
    waker = q.waker;
  }
  q.changed.notify_all();
  if (waker) waker();
  std::unique_lock lock(q.mutex);
  q.changed.wait(lock, [&] { return pending.done; });
}

void HandOff::RunPending() {
  Queue& q = TheQueue();
  for (;;) {
    Pending* next = nullptr;
    {
      std::lock_guard lock(q.mutex);
      if (q.calls.empty()) return;
      next = q.calls.front();
      q.calls.pop_front();
    }
    // Run without the lock, so the call may itself use HandOff.
    next->call();
    {
      std::lock_guard lock(q.mutex);
      // Last use of next: once the lock is released the worker may return and destroy it.
      next->done = true;
    }
    q.changed.notify_all();
  }
}

void HandOff::ServeUntil(const std::function<bool()>& done) {
  Queue& q = TheQueue();
  for (;;) {
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(q.mutex);
      // Read before done() is tested, so a Notify() between the test and the wait still ends the
      // wait.
      seen = q.notifications;
    }
    if (done()) return;
    RunPending();
    if (done()) return;
    std::unique_lock lock(q.mutex);
    q.changed.wait_for(lock, std::chrono::milliseconds(50),
                       [&] { return !q.calls.empty() || q.notifications != seen; });
  }
}

void HandOff::Notify() {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    ++q.notifications;
  }
  q.changed.notify_all();
}

}  // namespace corvane
