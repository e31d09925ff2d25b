#pragma once
// Clock generator, throttling and overvoltage controls that only note what they
// are asked, for boards whose real chips the simulation does not carry.

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "hw/channel/GpioVoltIo.h"
#include "hw/channel/I2cClockGenIo.h"
#include "hw/channel/PciCPUThrottIo.h"

namespace corvane::testing {

class DeviceLog {
 public:
  void Note(const std::string& what) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(what);
    }
    if (watcher) watcher(what);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(entries_, {});
  }

  // Told of each entry on the thread that noted it, after it is noted. Set
  // before any thread notes.
  std::function<void(const std::string&)> watcher;

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

inline std::string Num(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

class FakeClockGen final : public I2cClockGenIo {
 public:
  FakeClockGen(DeviceLog& log, double nominal) : log_(log), nominal_(nominal), fsb_(nominal) {}
  unsigned GetCpuDivider() override { return 0; }
  unsigned GetAgpDivider() override { return 0; }
  unsigned GetPciDivider() override { return 0; }
  unsigned GetPllM() override { return 0; }
  unsigned GetPllN() override { return 0; }
  bool Detect() override { return true; }
  void SetWatchdogTime(unsigned) override {}
  void EnableWatchdog(bool) override {}
  double GetNominalFsbMhz() override { return nominal_; }
  // A bus below `lowestMhz` is refused, as every clock generator refuses one.
  bool SetFsbMhz(double mhz) override {
    if (mhz < lowestMhz) return false;
    log_.Note("fsb " + Num(mhz));
    fsb_ = mhz;
    return true;
  }
  double GetFsbMhz() override { return fsb_; }
  double GetAgpMhz(double) override { return 0.0; }
  double GetPciMhz(double) override { return 0.0; }

  // The bus the PLL reads as from now on (0: a failed read).
  void SetBusReading(double mhz) { fsb_ = mhz; }
  double lowestMhz = 60.0;

 private:
  DeviceLog& log_;
  double nominal_;
  double fsb_;  // as the PLL was last set
};

class FakeThrottle final : public PciCPUThrottIo {
 public:
  explicit FakeThrottle(DeviceLog& log) : log_(log) {}
  bool Detect() override { return true; }
  double GetThrottlePercent() override { return percent_; }
  bool SetThrottlePercent(double percent) override {
    log_.Note("throttle " + Num(percent));
    percent_ = percent;
    return true;
  }

 private:
  DeviceLog& log_;
  double percent_ = 100.0;  // as last set
};

class FakeGpioVolt final : public GpioVoltIo {
 public:
  explicit FakeGpioVolt(DeviceLog& log) : log_(log) {}
  void SetVcoreStep(int) override {}
  void SetVdimm(double) override {}
  bool Detect() override { return true; }
  double GetNominalVcore() override { return 0.0; }
  double MeasureVcore() override { return 0.0; }
  double GetVdimm() override { return 0.0; }
  void ApplyVcoreStep(int step) override { log_.Note("vcore " + std::to_string(step)); }
  void ApplyVdimmStep(int step) override { log_.Note("vdimm " + std::to_string(step)); }
  void RestoreVcore() override { log_.Note("restore vcore"); }
  void RestoreVdimm() override { log_.Note("restore vdimm"); }

 private:
  DeviceLog& log_;
};

}  // namespace corvane::testing
