/*
 * Stands in for the window behind the engine: reads are answered from fields and functions a test
 * sets, and actions are written down as short texts by Note. One mutex guards the call list, the
 * duty writes, the progress and the settings, so engine threads can add to them while a test asks
 * for Calls(). The other fields are reached without it, so a test sets them before its threads
 * start and reads them after they end. Plain getters such as Channels() or MaxDuty() leave no
 * entry.
 */
#pragma once
// A main window for the engine's threads: scripted readings, recorded writes and
// window steps, settings in memory. Readings are served by the functions below,
// which tests replace; every call is noted in order.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineHost.h"

namespace corvane::testing {

class FakeEngineHost : public EngineHost {
 public:
  // The limits of a board whose settings carry the usual values.
  FakeEngineHost() {
    state.MinScanCpuFanRpm = 2000;
    state.MinScanSysFanRpm = 2000;
    state.MaxCpuTemp = 65;
  }

  // --- what the tests script ---
  BoardChannels channels{2, 2, 1, 2, 1};  // SYSFan, SYSFanCtrl, CPUFan, CPUTemp, CPUFanCtrl
  int maxDuty = 127;
  // Atomic, so a test can change the load while an engine thread is reading it.
  std::atomic<int> cpuUsage{0};
  std::function<int(int channel)> fanRpm = [](int) { return 0; };
  std::function<double(int channel)> temperature = [](int) { return 40.0; };
  // Whole-number division: 2812 RPM gives duty 28.
  std::function<int(Fan, int rpm)> dutyForRpm = [](Fan, int rpm) { return rpm / 100; };
  // The transparent std::less<> lets find() take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> settings;
  EngineState state;

  // --- what the code under test did ---
  std::vector<std::string> calls;              // every call, in order
  std::vector<std::pair<int, int>> dutyWrites;  // (channel, duty)
  std::vector<int> progress;                   // UpdateProgress percents
  CalibrationResult stored;
  int reapplied = 0;

  // Returns a copy made under the lock, so it can be used while threads still run. Reading the
  // member calls directly is only sound once they have stopped.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls;
  }

  // SamplingHost
  void KeepControl() override {}
  double MeasureCpuClockMhz() override { return Note("clock"), 2800.0; }
  int ReadFanDuty(int, int current) override { return current; }
  // Note has released the mutex before fanRpm runs, so a scripted function may itself call Calls()
  // without a deadlock.
  int ReadFanRpm(int channel) override { return Note("rpm" + std::to_string(channel)), fanRpm(channel); }
  double ReadCpuTemperature(int channel) override {
    return Note("temp" + std::to_string(channel)), temperature(channel);
  }
  // Reports no reading and leaves the caller's variable untouched.
  bool ReadThrottlePercent(double&) override { return false; }
  const BoardChannels& Channels() const override { return channels; }
  bool AutoModeActive() const override { return state.AutoModeActive; }
  int ModeCode() const override { return state.ModeCode; }
  int CorrectFanRpm(Fan, int rpm, int) override { return rpm; }
  void RecoverStalledFan(Fan fan) override { Note(fan == Fan::kCpu ? "recover cpu" : "recover sys"); }
  void ApplyFuzzyLevel(bool) override {}
  void ShowSample() override {}

  // EngineHost
  void WriteFanDuty(int channel, int duty) override {
    // Channel 0 is dropped before anything is recorded, so neither calls nor dutyWrites shows such
    // a write.
    if (channel == 0) return;
    Note("duty" + std::to_string(channel) + "=" + std::to_string(duty));
    // Taken only after Note, which locks the same non-recursive mutex; calling Note with it held
    // would deadlock.
    std::lock_guard lock(mutex_);
    dutyWrites.emplace_back(channel, duty);
  }
  // Outputs the test says hold a duty: (channel, duty).
  std::vector<std::pair<int, int>> heldDuties;
  // Independent of dutyWrites: a duty just written does not count as held unless the test lists
  // that exact pair.
  bool FanDutyHeld(int channel, int duty) const override {
    return std::find(heldDuties.begin(), heldDuties.end(), std::pair<int, int>{channel, duty}) != heldDuties.end();
  }
  int MaxDuty() const override { return maxDuty; }
  EngineState& State() override { return state; }
  int CpuUsagePercent() const override { return cpuUsage; }
  int ReadBoardInt(std::string_view key, int defaultValue) const override {
    std::lock_guard lock(mutex_);
    const auto it = settings.find(key);
    // Only a missing key gives the default. Text that does not start with a number reads as 0
    // through atoi.
    return it == settings.end() ? defaultValue : std::atoi(it->second.c_str());
  }
  void WriteBoardString(std::string_view key, const std::string& value) override {
    Note("write " + std::string(key) + "=" + value);
    std::lock_guard lock(mutex_);
    // Later ReadBoardInt calls see this value: after writing "2000" under a key, reading that key
    // gives 2000.
    settings[std::string(key)] = value;
  }
  int DutyForFanRpm(Fan fan, int rpm) override { return dutyForRpm(fan, rpm); }
  void ReapplyCurrentMode() override {
    Note("reapply");
    ++reapplied;
  }
  void ShowFansFull() override { Note("sliders full"); }
  void EnterDeadlineProtection() override { Note("deadline"); }
  void ProtectionEnded() override { Note("protection ended"); }
  void ShowProgress() override { Note("show progress"); }
  void UpdateProgress(int percent) override {
    Note("progress " + std::to_string(percent));
    std::lock_guard lock(mutex_);
    progress.push_back(percent);
  }
  void CloseProgress() override { Note("close progress"); }
  void ReportCalibration(const CalibrationResult&) override { Note("report"); }
  void StoreCalibration(const CalibrationResult& result) override {
    Note("store");
    // Keeps just the latest result; the "store" entries in calls tell how often it happened.
    stored = result;
  }
  void ReleaseThreads() override { Note("release"); }
  void PressDefaultMode() override { Note("default mode"); }

 protected:
  void Note(std::string call) {
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(call));
  }
  // Mutable so that the const ReadBoardInt can lock it.
  mutable std::mutex mutex_;
};

}  // namespace corvane::testing
