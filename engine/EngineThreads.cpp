/*
 * Creates, pauses and ends the worker threads held in EngineThreads. The automatic control keeps a
 * pointer to the balance check, which fixes the order of creation and of shutdown. Without fan
 * control only the sampling thread exists, so the other two pointers stay null and are skipped.
 */
#include "engine/EngineThreads.h"

#include "engine/AutoThread2.h"
#include "engine/CheckBalancedThread.h"
#include "engine/HwMonitorThread.h"

namespace corvane {

void CreateThreads(EngineThreads& threads, EngineHost& host, CpuTimesSource& cpuTimes, bool fanControl) {
  threads.MonitorThread = std::make_unique<HwMonitorThread>(host, cpuTimes);
  threads.MonitorThread->SetPriority(WorkerThread::Priority::kHigher);
  if (!fanControl) return;
  threads.BalanceThread = std::make_unique<CheckBalancedThread>(host);
  threads.AutoFanThread = std::make_unique<AutoThread2>(host, threads.BalanceThread.get());
  threads.AutoFanThread->SetPriority(WorkerThread::Priority::kHigher);
}

void ReleaseOrPause(EngineThreads& threads, bool release) {
  for (WorkerThread* thread : {static_cast<WorkerThread*>(threads.AutoFanThread.get()),
                               static_cast<WorkerThread*>(threads.BalanceThread.get()),
                               static_cast<WorkerThread*>(threads.MonitorThread.get())}) {
    if (!thread) continue;
    if (release)
      thread->Resume();
    else
      thread->SuspendAndWait();
  }
}

namespace {

void Stop(WorkerThread* thread) {
  if (!thread) return;
  thread->Terminate();
  // A paused thread can't get back to its loop test, so it must be woken to see the end request;
  // otherwise WaitFor would block.
  thread->Resume();
  thread->WaitFor();
}

}  // namespace

void StopThreads(EngineThreads& threads) {
  // The automatic control reaches the balance check: both go before the sampling.
  Stop(threads.AutoFanThread.get());
  Stop(threads.BalanceThread.get());
  // Neither object is destroyed until both threads have ended.
  threads.AutoFanThread.reset();
  threads.BalanceThread.reset();
  Stop(threads.MonitorThread.get());
  threads.MonitorThread.reset();
}

}  // namespace corvane
