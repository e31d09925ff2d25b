#include "engine/CheckBalancedThread.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace corvane {
namespace {

// Where a learnt balance speed is stored, by the mode it was learnt in. The
// other modes keep what they learn in memory only.
struct BalanceKeys {
  int modeCode;
  std::string_view cpuFan;
  std::string_view sysFan;
};
constexpr int kModeNormal = 0;
constexpr int kModeFuzzyHigh = 4;
constexpr std::array<BalanceKeys, 2> kBalanceKeys{{
    {kModeNormal, "Nor_BalCpuFanRPM", "Nor_BalSysFanRPM"},
    {kModeFuzzyHigh, "Fuz_HiBalCpuFanRPM", "Fuz_HiBalSysFanRPM"},
}};

// The key for `fan` in mode `modeCode`; empty when the mode stores none.
std::string_view BalanceKey(int modeCode, Fan fan) {
  for (const BalanceKeys& keys : kBalanceKeys) {
    if (keys.modeCode == modeCode) return fan == Fan::kCpu ? keys.cpuFan : keys.sysFan;
  }
  return {};
}

// Whole degrees, truncated toward zero.
int WholeDegrees(double celsius) { return static_cast<int>(std::trunc(celsius)); }

using Readings = std::array<int, CheckBalancedThread::kReadingCount>;

// The readings agree pairwise within kMaxScatterRpm and each is below kRpmLimit.
bool ReadingsAgree(const Readings& rpm) {
  for (std::size_t i = 0; i < rpm.size(); ++i) {
    if (rpm[i] >= CheckBalancedThread::kRpmLimit) return false;
    for (std::size_t j = i + 1; j < rpm.size(); ++j) {
      if (std::abs(rpm[i] - rpm[j]) >= CheckBalancedThread::kMaxScatterRpm) return false;
    }
  }
  return true;
}

}  // namespace

CheckBalancedThread::CheckBalancedThread(EngineHost& host) : WorkerThread("CheckBalancedThread"), host_(host) {}

CheckBalancedThread::~CheckBalancedThread() {
  Terminate();
  Resume();
  WaitFor();
}

// Pauses take effect between cycles, so never inside a check's readings.
void CheckBalancedThread::Execute() {
  while (!Terminated()) {
    Cycle();
    IdleMs(kSleepMs);
    CheckPause();
  }
}

void CheckBalancedThread::Cycle() {
  if (!Qualifies()) {
    QualifyCount = 0;
  } else if (QualifyCount == kQualifySeconds) {
    Check();
    QualifyCount = 0;
  } else {
    ++QualifyCount;
  }
}

bool CheckBalancedThread::Qualifies() const {
  return host_.State().AutoModeActive && host_.CpuUsagePercent() > kLoadLimitPercent;
}

void CheckBalancedThread::Check() {
  const BoardChannels& channels = host_.Channels();
  EngineState& state = host_.State();
  CurTemp = host_.ReadCpuTemperature(channels.CPUTemp);
  if (TemperatureSteady()) {
    LearnBalanceSpeed(Fan::kCpu, channels.CPUFan, state.BalCpuFanRpm);
    LearnBalanceSpeed(Fan::kSystem, channels.SYSFan, state.BalSysFanRpm);
    if (BalDiff == 0) BalDiff = state.BalCpuFanRpm - state.BalSysFanRpm;
  }
  PrevTemp = CurTemp.load();
}

// Above the set point at both checks, and within a degree of each other.
bool CheckBalancedThread::TemperatureSteady() const {
  const double setPoint = host_.State().StandardTemp;
  const double previous = PrevTemp;
  const double current = CurTemp;
  return previous > setPoint && current > setPoint &&
         std::abs(WholeDegrees(current) - WholeDegrees(previous)) <= kSteadyDegrees;
}

// The fan's first reading when its readings agree.
std::optional<int> CheckBalancedThread::MeasureSteadyRpm(int channel) {
  Readings rpm{};
  for (std::size_t i = 0; i < rpm.size(); ++i) {
    if (i > 0) SleepMs(kReadingGapMs);
    rpm[i] = host_.ReadFanRpm(channel);
  }
  if (!ReadingsAgree(rpm)) return std::nullopt;
  return rpm.front();
}

void CheckBalancedThread::LearnBalanceSpeed(Fan fan, int channel, std::atomic<int>& balanceRpm) {
  const std::optional<int> rpm = MeasureSteadyRpm(channel);
  if (!rpm) return;
  balanceRpm = *rpm;
  const std::string_view key = BalanceKey(host_.State().ModeCode, fan);
  if (!key.empty()) host_.WriteBoardString(key, std::to_string(*rpm));
}

}  // namespace corvane
