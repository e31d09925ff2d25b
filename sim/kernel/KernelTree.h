#pragma once
// A simulated machine as the kernel's own drivers show it: a folder laid out
// like /sys, kept current from the machine's physics. Three hwmon devices (an
// NVMe disk's sensor, the processor's coretemp, an nct6799 Super I/O monitor
// with the two fans on pwm1/fan1 and pwm2/fan2), four cpufreq policies and the
// DMI board identity:
//
//   class/hwmon/hwmonN -> ../../devices/.../hwmon/hwmonN
//   class/dmi/id/board_name, board_vendor
//   devices/system/cpu/cpufreq/policyK/{cpuinfo_max_freq, cpuinfo_min_freq,
//       scaling_available_frequencies, scaling_max_freq}
//
// Like the kernel, it reads what is written to pwmN, pwmN_enable (1 manual,
// 0 full speed, 2 and above the chip's own curve) and scaling_max_freq, and
// hands them to the machine; it writes the temperatures, fan speeds and
// voltages. Files are rewritten in place, so a reader's open file sees each
// new value. It never calls the program's device classes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/Board.h"
#include "sim/ReferenceBoards.h"
#include "sim/physics/Machine.h"

namespace corvane::sim {

// The simulated kernel boards' model codes (the DMI board name says the rest).
constexpr std::string_view kKernelBoardModel = "KRN";
constexpr std::string_view kKernelBoardName = "Corvane KRN-760 Kernel Board";

// The kernel board's port side: no chip the program drives on raw ports, no
// BIOS identification in low memory; a machine with a 4800 RPM CPU fan and a
// 2900 RPM system fan behind the tree.
std::unique_ptr<Board> MakeKernelBoard();
// What a simulation needs to know of the kernel board: a 3.6 GHz processor
// (100 MHz x 36, as cpufreq's cpuinfo_max_freq says) and the monitor's wiring
// behind the tree: temp1 the case, temp2 the processor, fan1/pwm1 the CPU fan,
// fan2/pwm2 the system fan, both 8-bit.
BoardHardware KernelBoardHardware();

class KernelTree {
 public:
  // Lays the tree out in `root` (made if absent) for `machine`; nothing runs yet.
  KernelTree(std::string root, std::shared_ptr<Machine> machine);
  ~KernelTree();
  KernelTree(const KernelTree&) = delete;
  KernelTree& operator=(const KernelTree&) = delete;

  const std::string& Root() const { return root_; }
  // Once: hands the written controls to the machine and writes its readings.
  void Refresh();
  // Refreshes every `periodMs` of the program clock on a thread of its own
  // until destroyed (the kernel's monitor drivers, too, renew their readings
  // about once a second).
  void Start(int periodMs = 1000);

  // --- back doors for tests and scenarios ---
  // The attribute (relative to the root) reads `text` from now on, whatever the machine does.
  void SetFault(const std::string& relative, std::string text);
  void ClearFault(const std::string& relative);
  // The Super I/O monitor's driver is unloaded: its folder and link go, and
  // the chip drives both fans on its own curve again.
  void UnloadMonitorDriver();
  // Where the monitor's attributes are, relative to the root.
  static std::string MonitorPath();

 private:
  std::string Resolved(const std::string& relative) const;
  void LayOut();
  void WriteValue(const std::string& relative, long long value);
  void WriteText(const std::string& relative, const std::string& text);
  std::optional<long long> ReadValue(const std::string& relative);
  // The attribute's file, opened once and kept: -1 when it cannot be.
  int FileOf(const std::string& relative);
  void ForgetFiles();
  void ApplyControls();
  void WriteReadings();

  std::string root_;
  std::shared_ptr<Machine> machine_;
  std::mutex mutex_;
  std::map<std::string, std::string> faults_;
  // Each attribute written or read, kept open, with the text it was last given.
  struct File {
    int fd = -1;
    std::string text;
  };
  std::map<std::string, File> files_;
  bool monitorLoaded_ = true;
  std::jthread thread_;
};

}  // namespace corvane::sim
