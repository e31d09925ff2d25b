// The worker thread: paused creation, pause points, terminate from a sleep,
// and a user-interface thread that waits for a worker without deadlocking.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/HandOff.h"
#include "engine/WorkerThread.h"
#include "hw/channel/Clock.h"

namespace corvane {
namespace {

// Counts cycles; each cycle hands one call to the user-interface thread when asked.
class CountingThread final : public WorkerThread {
 public:
  explicit CountingThread(bool handOff = false, std::int64_t sleepMs = 1, bool idle = false)
      : WorkerThread("counting"), handOff_(handOff), sleepMs_(sleepMs), idle_(idle) {}
  std::atomic<int> cycles{0};
  std::atomic<int> handedOff{0};
  // What the handed-off call does on the user-interface thread.
  std::function<void()> onUiThread = [] {};

 protected:
  void Execute() override {
    while (CheckPause()) {
      ++cycles;
      if (handOff_) Synchronize([this] {
          ++handedOff;
          onUiThread();
        });
      if (idle_)
        IdleMs(sleepMs_);
      else
        SleepMs(sleepMs_);
    }
  }

 private:
  bool handOff_;
  std::int64_t sleepMs_;
  bool idle_;
};

class WorkerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { HandOff::SetUiThread(); }
};

TEST_F(WorkerThreadTest, CreatedPausedAndNeverStartedEndsAtOnce) {
  CountingThread thread;
  EXPECT_TRUE(thread.Suspended());
  EXPECT_EQ(thread.cycles, 0);
  thread.Terminate();
  thread.WaitFor();  // never resumed: nothing to wait for
  EXPECT_EQ(thread.cycles, 0);
}

TEST_F(WorkerThreadTest, PauseHoldsAtThePausePointUntilResumed) {
  CountingThread thread;
  thread.Resume();
  while (thread.cycles < 3) std::this_thread::yield();
  thread.Suspend();
  while (!thread.HeldAtPause()) std::this_thread::yield();
  const int held = thread.cycles;
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(thread.cycles, held);
  EXPECT_TRUE(thread.HeldAtPause());
  thread.Resume();
  while (thread.cycles < held + 2) std::this_thread::yield();
  thread.Terminate();
  thread.WaitFor();
}

TEST_F(WorkerThreadTest, TerminateWakesALongSleep) {
  CountingThread thread(false, 3'600'000);  // an hour on the machine's clock
  thread.Resume();
  while (thread.cycles < 1) std::this_thread::yield();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
}

TEST_F(WorkerThreadTest, WaitingOnTheUiThreadServesPendingHandOffs) {
  // The worker blocks in a hand-off while the user-interface thread waits for it.
  CountingThread thread(true);
  thread.Resume();
  while (thread.cycles < 1) std::this_thread::yield();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_EQ(thread.handedOff, thread.cycles);
}

TEST_F(WorkerThreadTest, PausesAreCountedAndWaitedFor) {
  CountingThread thread;
  thread.Resume();
  while (thread.cycles < 1) std::this_thread::yield();
  // Two pauses (a mode measuring the clock inside a calibration) need two releases.
  thread.SuspendAndWait();
  thread.SuspendAndWait();
  EXPECT_TRUE(thread.HeldAtPause());
  thread.Resume();
  EXPECT_TRUE(thread.Suspended());
  thread.Resume();
  const int before = thread.cycles;
  while (thread.cycles < before + 2) std::this_thread::yield();
  thread.Terminate();
  thread.WaitFor();
}

TEST_F(WorkerThreadTest, AThreadIdlingBetweenCyclesIsPausedWithoutWaitingForIt) {
  CountingThread thread(false, 3'600'000, true);  // an hour between cycles
  thread.Resume();
  while (thread.cycles < 1) std::this_thread::yield();
  thread.SuspendAndWait();  // returns at once: the idle thread touches nothing
  EXPECT_TRUE(thread.Suspended());
  EXPECT_EQ(thread.cycles, 1);
  thread.Terminate();
  thread.WaitFor();
}

TEST_F(WorkerThreadTest, PausingAThreadBlockedInItsOwnHandOffDoesNotDeadlock) {
  // The worker asks the user-interface thread for something that pauses the worker.
  CountingThread thread(true);
  std::atomic<bool> paused{false};
  thread.onUiThread = [&] {
    if (paused) return;
    thread.SuspendAndWait();
    paused = true;
  };
  thread.Resume();
  while (!paused) HandOff::RunPending();
  while (!thread.HeldAtPause()) std::this_thread::yield();
  thread.Resume();
  thread.Terminate();
  thread.WaitFor();
}

TEST_F(WorkerThreadTest, TerminateReachesAThreadThatIsPaused) {
  CountingThread thread;
  thread.Resume();
  while (thread.cycles < 1) std::this_thread::yield();
  thread.Suspend();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
}

TEST(HandOff, RunsAtOnceOnTheUiThread) {
  HandOff::SetUiThread();
  int ran = 0;
  HandOff::Run([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST(HandOff, AWaitThatIsAlreadyOverRunsNobodysCalls) {
  HandOff::SetUiThread();
  std::atomic<bool> queued{false}, ran{false};
  HandOff::SetWaker([&] { queued = true; });
  std::thread worker([&] { HandOff::Run([&] { ran = true; }); });
  while (!queued) std::this_thread::yield();
  HandOff::ServeUntil([] { return true; });
  EXPECT_FALSE(ran);  // the caller's own business first; the call waits for the loop
  HandOff::RunPending();
  worker.join();
  EXPECT_TRUE(ran);
  HandOff::SetWaker(nullptr);
}

}  // namespace
}  // namespace corvane
