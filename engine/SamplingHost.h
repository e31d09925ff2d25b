#pragma once
// What the sampling thread reaches on the main window: the board-channel
// operations, the clock measurement, the window, and the engine state it reads.

#include <memory>

#include "engine/BoardChannels.h"
#include "hw/channel/IOInterface.h"

namespace corvane {

enum class Fan { kCpu, kSystem };

class SamplingHost {
 public:
  virtual ~SamplingHost() = default;

  // Tells the hardware channel that this program still steers the board (the
  // helper's control lease ends after 10 s of silence): every few seconds.
  virtual void KeepControl() = 0;
  virtual double MeasureCpuClockMhz() = 0;
  // Reads ahead, for this thread, what the fans' duty and speed readings and
  // the throttling's reading read (through the helper they go with the
  // temperature's SMBus transfer: one request); they answer from it until the
  // scope ends. None by default: every reading reads as it goes.
  virtual std::unique_ptr<ReadAhead> ReadSampleAhead() { return nullptr; }
  virtual int ReadFanDuty(int channel, int current) = 0;
  virtual int ReadFanRpm(int channel) = 0;
  virtual double ReadCpuTemperature(int channel) = 0;
  // False, leaving `percent` alone, when the board has no throttling control.
  virtual bool ReadThrottlePercent(double& percent) = 0;
  virtual const BoardChannels& Channels() const = 0;
  virtual bool AutoModeActive() const = 0;
  virtual int ModeCode() const = 0;

  // A speed measured below the fan's start duty, replaced from its table when
  // the table gives one; the measured speed otherwise.
  virtual int CorrectFanRpm(Fan fan, int rpm, int duty) = 0;
  // Restarts a fan that has read 0 for too long; runs on the UI thread.
  virtual void RecoverStalledFan(Fan fan) = 0;
  // Applies the Fuzzy mode's high or low level.
  virtual void ApplyFuzzyLevel(bool high) = 0;
  // Puts the thread's latest sample into the window; runs on the UI thread.
  virtual void ShowSample() = 0;
};

}  // namespace corvane
