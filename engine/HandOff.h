#pragma once
// Calls handed from a worker thread to the user-interface thread. The worker
// blocks until the call has run there. The user-interface thread runs them from
// its event loop, and also while it waits for a worker to end, so a worker
// waiting on a hand-off can always finish.

#include <functional>

namespace corvane {

class HandOff {
 public:
  // Marks the calling thread as the user-interface thread.
  static void SetUiThread();
  static bool OnUiThread();
  // Called after a call is queued, from the queuing thread: it must make the
  // user-interface thread call RunPending() soon (the Qt event loop posts one).
  static void SetWaker(std::function<void()> waker);
  // Runs `call` on the user-interface thread and returns when it has run; on the
  // user-interface thread itself it runs at once.
  static void Run(const std::function<void()>& call);
  // On the user-interface thread: runs every queued call.
  static void RunPending();
  // Blocks the user-interface thread until `done` is true, serving hand-offs
  // meanwhile. `done` is re-checked whenever Notify() is called.
  static void ServeUntil(const std::function<bool()>& done);
  // Wakes a ServeUntil so it re-checks its condition.
  static void Notify();
};

}  // namespace corvane
