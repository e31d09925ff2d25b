#pragma once
// A worker thread as the engine uses it: created paused, paused and resumed
// between two device transactions, told to terminate (it finishes the cycle in
// progress), waited for, and able to hand a call to the user-interface thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace corvane {

class WorkerThread {
 public:
  enum class Priority { kNormal, kHigher };

  explicit WorkerThread(std::string name);
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Pauses are counted: the thread is created paused once, each Suspend() adds
  // a pause and each Resume() takes one away; it runs while none is left.
  // Resume() starts the thread on first use.
  void Resume();
  // The thread stops at its next pause point and stays until resumed.
  void Suspend();
  // Suspend(), then waits until the thread has stopped at a pause point (or is
  // blocked handing a call to the user-interface thread, or has ended). On the
  // user-interface thread it keeps serving hand-offs meanwhile.
  void SuspendAndWait();
  bool Suspended() const;
  // True while the thread is held at a pause point.
  bool HeldAtPause() const;
  // Asks the thread to end; it wakes from any sleep and finishes its cycle.
  void Terminate();
  bool Terminated() const;
  // Blocks until the thread has ended (at once if it never started). On the
  // user-interface thread it keeps serving hand-offs meanwhile.
  void WaitFor();
  bool Finished() const;
  // Best effort: a higher priority is asked of the scheduler; refusal is fine.
  void SetPriority(Priority priority);
  Priority GetPriority() const;
  const std::string& Name() const { return name_; }
  // Cycles the thread has completed (counted at the sleep that ends each one),
  // so that a watcher can tell a thread that stopped moving.
  std::uint64_t Progress() const { return progress_.load(); }

  // Test seam: the thread named `name`, once the program clock has reached
  // `afterMs`, stops at its next sleep between cycles and never wakes until it
  // is told to terminate, as a thread stuck in a device would. Set before the
  // threads start; an empty name stalls none.
  static void StallForTests(std::string name, std::int64_t afterMs);

 protected:
  // The thread's body; returns when Terminated() (or earlier, for a one-shot run).
  virtual void Execute() = 0;
  // A pause point between device transactions: blocks while paused.
  // Returns false when the thread has been told to terminate.
  bool CheckPause();
  // The same, telling in `held` whether the thread was held here.
  bool CheckPause(bool& held);
  // Sleeps on the program's clock, waking early when told to terminate.
  void SleepMs(std::int64_t ms);
  // The sleep between two cycles, right before a pause point: while in it the
  // thread touches no device, so whoever pauses it need not wait for it.
  void IdleMs(std::int64_t ms);
  // Marks a stretch in which the thread touches no device and goes to a pause
  // point next: whoever pauses it meanwhile need not wait for it.
  void SetIdle(bool idle);
  // Runs `call` on the user-interface thread and waits for it.
  void Synchronize(const std::function<void()>& call);

 private:
  void Main();
  void ApplyPriority();
  bool StoppedLocked() const;
  bool StallDue() const;

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::stop_source stop_;
  std::thread thread_;
  bool started_ = false;
  int pauses_ = 1;
  bool held_ = false;
  bool inHandOff_ = false;
  bool idle_ = false;
  bool finished_ = false;
  Priority priority_ = Priority::kNormal;
  std::atomic<std::uint64_t> progress_{0};
};

}  // namespace corvane
