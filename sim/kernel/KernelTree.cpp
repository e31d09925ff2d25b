/*
 * Keeps a folder tree of sysfs-like text files in step with the simulated machine, in both
 * directions. The constructor lays out the folders and default control values, then refreshes
 * once; Start repeats the refresh on a thread. Each refresh first carries what programs wrote into
 * the control files over to the machine, then writes the machine's readings out. The files stay
 * open in one table keyed by relative path. The mutex guards that table, the faults and the
 * monitor's loaded flag between the thread and callers.
 */
#include "sim/kernel/KernelTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>

#include "hw/channel/Clock.h"

namespace corvane::sim {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNvme = "devices/pci0000:00/0000:00:06.0/0000:02:00.0/nvme/nvme0";
constexpr std::string_view kCoretemp = "devices/platform/coretemp.0";
constexpr std::string_view kNct6799 = "devices/platform/nct6775.656";
constexpr std::string_view kPolicies = "devices/system/cpu/cpufreq";
constexpr int kPolicyCount = 4;
constexpr long long kMaxKhz = 3600000, kMinKhz = 800000;
constexpr std::array<long long, 6> kListedKhz{3600000, 3000000, 2400000, 1800000, 1200000, 800000};
constexpr int kMaxPwm = 255;
// nct6775 pwmN_enable: 0 full speed, 1 manual, 5 SmartFan IV (the firmware's choice).
constexpr int kEnableFull = 0, kEnableManual = 1, kEnableFirmware = 5;
constexpr double kNvmeC = 38.85;
// The monitor's voltage inputs in0..in8 (mV); in0 follows the core regulator.
constexpr std::array<long long, 9> kVoltsMv{0, 1008, 3360, 5040, 12096, 2032, 1688, 3280, 3312};

std::string PolicyPath(int k) { return std::string(kPolicies) + "/policy" + std::to_string(k); }

// Converts to the thousandths that hwmon attributes use, cutting off the rest: 45.5 becomes 45500.
long long Milli(double value) { return static_cast<long long>(value * 1000.0); }

}  // namespace

std::unique_ptr<Board> MakeKernelBoard() {
  auto board = std::make_unique<Board>(std::string(kKernelBoardModel));
  board->SetBiosId("");  // the firmware of today names the board through DMI only
  board->AttachMachine(std::make_shared<Machine>(DefaultMachineSpec()));
  return board;
}

BoardHardware KernelBoardHardware() {
  BoardHardware hardware;
  // The multiplier is 3600000 / 100000 = 36, so 36 × 100 MHz gives the same 3600 MHz as kMaxKhz.
  hardware.cpu = {"Halvern Tessel 760 @ 3.60GHz", 100.0, static_cast<double>(kMaxKhz) / 100000.0};
  hardware.wiring.temperatures = {Probe::kSystem, Probe::kCpu, std::nullopt};
  // The order ties the files to the fans: pwm1 drives the first entry and pwm2 the second.
  // ApplyControls dereferences both, so neither may be empty.
  hardware.wiring.tachometers = {FanId::kCpu, FanId::kSystem, std::nullopt};
  hardware.wiring.fanOutputs = hardware.wiring.tachometers;
  hardware.dutyFullScale = {kMaxPwm, kMaxPwm, 0};
  return hardware;
}

std::string KernelTree::MonitorPath() { return std::string(kNct6799) + "/hwmon/hwmon2"; }

KernelTree::KernelTree(std::string root, std::shared_ptr<Machine> machine)
    : root_(std::move(root)), machine_(std::move(machine)) {
  // LayOut must come first, since Refresh reads back the control values it writes. No lock is
  // needed while no other thread can know the object.
  LayOut();
  Refresh();
}

KernelTree::~KernelTree() {
  // The thread has to end before the descriptors are closed, or a refresh still running could use
  // a closed one.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ForgetFiles();
}

int KernelTree::FileOf(const std::string& relative) {
  File& file = files_[relative];
  // O_CREAT makes the file but not its folder, which must exist. After a failure the descriptor
  // stays negative, so the next call tries again.
  if (file.fd < 0) file.fd = ::open((fs::path(root_) / relative).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  return file.fd;
}

void KernelTree::ForgetFiles() {
  for (auto& [relative, file] : files_)
    if (file.fd >= 0) ::close(file.fd);
  files_.clear();
}

// In place: a reader's open file must see the new text. A shorter text leaves
// the tail of the old behind its newline until the truncation. A text the
// file already holds is not written again.
void KernelTree::WriteText(const std::string& relative, const std::string& text) {
  const int fd = FileOf(relative);
  if (fd < 0) return;
  File& file = files_[relative];
  const std::string line = text + "\n";
  if (file.text == line) return;
  // Writing before truncating means the file is never empty in between: 900 over 45000 briefly
  // reads "900", then a leftover "0" line. The text is remembered only when both steps succeed, so
  // a failed write is tried again next time.
  if (::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size()) &&
      ::ftruncate(fd, static_cast<off_t>(line.size())) == 0)
    file.text = line;
}

void KernelTree::WriteValue(const std::string& relative, long long value) {
  // A fault's text goes out as it is, number or not, and is found only under the same path the
  // reading is written to.
  const auto fault = faults_.find(relative);
  WriteText(relative, fault != faults_.end() ? fault->second : std::to_string(value));
}

// What the program wrote there, through the file kept open; the text it was
// last given by the tree is forgotten, so it is written again when due.
std::optional<long long> KernelTree::ReadValue(const std::string& relative) {
  const int fd = FileOf(relative);
  if (fd < 0) return std::nullopt;
  std::array<char, 32> text{};
  const ssize_t n = ::pread(fd, text.data(), text.size() - 1, 0);
  // An empty file, as between a program's truncation and its write, holds no value, and the
  // callers fall back to their defaults.
  if (n <= 0) return std::nullopt;
  File& file = files_[relative];
  if (file.text != std::string_view(text.data(), static_cast<std::size_t>(n))) file.text.clear();
  const char* begin = text.data();
  const char* const end = begin + n;
  while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\n')) ++begin;
  long long value = 0;
  // from_chars skips no white space, hence the loop above. It stops at the first character that is
  // not part of the number, so a trailing newline does no harm.
  if (std::from_chars(begin, end, value).ptr == begin) return std::nullopt;
  return value;
}

void KernelTree::LayOut() {
  const auto device = [this](std::string_view parent, int number, const std::string& name) {
    const std::string hwmon = std::string(parent) + "/hwmon/hwmon" + std::to_string(number);
    fs::create_directories(fs::path(root_) / hwmon);
    fs::create_directories(fs::path(root_) / "class/hwmon");
    std::error_code ignored;
    // Link errors are ignored, so links left from an earlier layout are kept. Both links are
    // relative: for coretemp this one is "../..", from hwmon/hwmon1 up to the device.
    fs::create_directory_symlink(fs::relative(fs::path(root_) / parent, fs::path(root_) / hwmon),
                                 fs::path(root_) / hwmon / "device", ignored);
    fs::create_directory_symlink(fs::path("../..") / hwmon,
                                 fs::path(root_) / "class/hwmon" / ("hwmon" + std::to_string(number)), ignored);
    WriteText(hwmon + "/name", name);
    return hwmon;
  };
  const std::string nvme = device(kNvme, 0, "nvme");
  WriteText(nvme + "/temp1_label", "Composite");
  const std::string coretemp = device(kCoretemp, 1, "coretemp");
  WriteText(coretemp + "/temp1_label", "Package id 0");
  WriteText(coretemp + "/temp2_label", "Core 0");
  const std::string monitor = device(kNct6799, 2, "nct6799");
  WriteText(monitor + "/temp1_label", "SYSTIN");
  WriteText(monitor + "/temp2_label", "CPUTIN");
  for (int pwm = 1; pwm <= 2; ++pwm) {
    WriteText(monitor + "/pwm" + std::to_string(pwm), std::to_string(kMaxPwm));
    WriteText(monitor + "/pwm" + std::to_string(pwm) + "_enable", std::to_string(kEnableFirmware));
  }
  fs::create_directories(fs::path(root_) / "class/dmi/id");
  WriteText("class/dmi/id/board_name", std::string(kKernelBoardName));
  WriteText("class/dmi/id/board_vendor", "Halvern");
  std::string listed;
  for (long long khz : kListedKhz) listed += std::to_string(khz) + " ";
  for (int k = 0; k < kPolicyCount; ++k) {
    fs::create_directories(fs::path(root_) / PolicyPath(k));
    WriteText(PolicyPath(k) + "/cpuinfo_max_freq", std::to_string(kMaxKhz));
    WriteText(PolicyPath(k) + "/cpuinfo_min_freq", std::to_string(kMinKhz));
    WriteText(PolicyPath(k) + "/scaling_available_frequencies", listed);
    WriteText(PolicyPath(k) + "/scaling_max_freq", std::to_string(kMaxKhz));
  }
}

// Called with the mutex held. A control that cannot be read counts as its power-on default.
void KernelTree::ApplyControls() {
  const MonitorWiring wiring = KernelBoardHardware().wiring;
  constexpr std::array<Probe, 2> kFollows{Probe::kCpu, Probe::kSystem};
  for (std::size_t i = 0; i < kFollows.size(); ++i) {
    const std::string pwm = MonitorPath() + "/pwm" + std::to_string(i + 1);
    FanDrive drive;
    drive.curve.probe = kFollows[i];
    const long long enable = monitorLoaded_ ? ReadValue(pwm + "_enable").value_or(kEnableFirmware) : kEnableFirmware;
    // Any mode other than 0 and 1 leaves the fan to its curve, including modes this tree never
    // writes itself.
    drive.automatic = enable != kEnableManual && enable != kEnableFull;
    // Out-of-range duties are clamped: 300 becomes 255, a full 1.0, while 51 gives 0.2.
    const long long duty = std::clamp<long long>(ReadValue(pwm).value_or(kMaxPwm), 0, kMaxPwm);
    drive.duty = enable == kEnableFull ? 1.0 : static_cast<double>(duty) / kMaxPwm;
    machine_->SetFanDrive(*wiring.fanOutputs[i], drive);
  }
  // The machine has a single throttle, so the lowest cap of all policies slows the whole
  // processor: one policy at 1800000 gives 50 percent. Caps above kMaxKhz change nothing.
  long long lowestCap = kMaxKhz;
  for (int k = 0; k < kPolicyCount; ++k)
    lowestCap = std::min(lowestCap, ReadValue(PolicyPath(k) + "/scaling_max_freq").value_or(kMaxKhz));
  machine_->SetThrottlePercent(100.0 * static_cast<double>(lowestCap) / kMaxKhz);
}

void KernelTree::WriteReadings() {
  // One snapshot serves all the files, so the processor temperature agrees between coretemp and
  // the monitor.
  const MachineSnapshot now = machine_->Snapshot();
  WriteValue(std::string(kNvme) + "/hwmon/hwmon0/temp1_input", Milli(kNvmeC));
  const std::string coretemp = std::string(kCoretemp) + "/hwmon/hwmon1";
  WriteValue(coretemp + "/temp1_input", Milli(now.cpuTempC));
  WriteValue(coretemp + "/temp2_input", Milli(now.cpuTempC - 2.0));
  if (!monitorLoaded_) return;
  const std::string monitor = MonitorPath();
  WriteValue(monitor + "/temp1_input", Milli(now.systemTempC));
  WriteValue(monitor + "/temp2_input", Milli(now.cpuTempC));
  WriteValue(monitor + "/fan1_input", static_cast<long long>(now.fans[0].measuredRpm));
  WriteValue(monitor + "/fan2_input", static_cast<long long>(now.fans[1].measuredRpm));
  for (std::size_t in = 0; in < kVoltsMv.size(); ++in)
    WriteValue(monitor + "/in" + std::to_string(in) + "_input", in == 0 ? Milli(now.coreVolts) : kVoltsMv[in]);
}

void KernelTree::Refresh() {
  std::lock_guard lock(mutex_);
  // Controls go first, so the snapshot behind the readings is taken with the new fan drives and
  // throttle already set.
  ApplyControls();
  WriteReadings();
}

void KernelTree::Start(int periodMs) {
  if (thread_.joinable()) return;
  thread_ = std::jthread([this, periodMs](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // The wait comes first because the constructor has already refreshed. The second stop test
      // skips a refresh when the wait was ended by a stop.
      CurrentClock().SleepMs(periodMs, stop);
      if (!stop.stop_requested()) Refresh();
    }
  });
}

// The attribute's own path, through the class links (class/hwmon/hwmon1/... -> devices/...).
std::string KernelTree::Resolved(const std::string& relative) const {
  std::error_code error;
  const fs::path file = fs::canonical(fs::path(root_) / relative, error);
  // A path that does not exist cannot be resolved and is kept as given.
  return error ? relative : fs::relative(file, fs::canonical(root_, error)).string();
}

void KernelTree::SetFault(const std::string& relative, std::string text) {
  std::lock_guard lock(mutex_);
  // Nothing is written here; the text appears at the next refresh.
  faults_[Resolved(relative)] = std::move(text);
}

void KernelTree::ClearFault(const std::string& relative) {
  std::lock_guard lock(mutex_);
  faults_.erase(Resolved(relative));
}

void KernelTree::UnloadMonitorDriver() {
  std::lock_guard lock(mutex_);
  // Set before ApplyControls below, which then ignores the mode file and returns both fans to
  // their curves.
  monitorLoaded_ = false;
  // An open attribute of a removed device reads nothing any more.
  const fs::path folder = fs::path(root_) / MonitorPath();
  std::error_code ignored;
  for (const fs::directory_entry& file : fs::directory_iterator(folder, ignored))
    if (file.is_regular_file()) fs::resize_file(file.path(), 0, ignored);
  fs::remove_all(folder, ignored);
  // The kept descriptors would still reach the deleted files. Dropping them all also drops the
  // remembered texts, so the remaining files are reopened and their readings rewritten at the next
  // refresh.
  ForgetFiles();
  fs::remove(fs::path(root_) / "class/hwmon/hwmon2", ignored);
  ApplyControls();
}

}  // namespace corvane::sim
