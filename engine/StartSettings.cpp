/*
 * Turns the board's stored keys into start values, in a fixed order that ends early at the first
 * temperature offset that does not parse. The fan limits go straight into the shared engine state,
 * the rest is returned by value, and a bad key is reported inside that result.
 */
#include "engine/StartSettings.h"

#include <optional>

#include "engine/AutoThread2.h"
#include "hw/channel/SettingsNumbers.h"

namespace corvane {
namespace {

// An absent key leaves `value` alone. A point is the decimal separator on
// every locale, as in the file the board came with.
bool ReadOffset(const BoardStore& store, const char* key, double& value, StartSettings& out) {
  const std::string text = store.ReadBoardString(key);
  if (text.empty()) return true;
  const std::optional<double> parsed = ParseReal(text);
  // Text that does not parse sets the correction to 0.0 rather than keeping the earlier value.
  value = parsed.value_or(0.0);
  if (parsed) return true;
  out.badKey = key;
  out.badValue = text;
  return false;
}

}  // namespace

void ReadFanMinimums(const BoardStore& store, EngineState& state) {
  state.MinCpuFanCtrl = store.ReadBoardInt("MinCpuFanCtrl", 0);
  state.MinSysFanCtrl = store.ReadBoardInt("MinSysFanCtrl", 0);
}

StartSettings ReadStartSettings(const BoardStore& store, bool steer, EngineState& state) {
  StartSettings out;
  // With `steer` false the key is not read, and the fan fields in `state` stay as they were.
  out.fanControl = steer && store.ReadBoardInt("AppControlFan", 0) != 0;
  if (out.fanControl) {
    ReadFanMinimums(store, state);
    state.MinScanCpuFanRpm = store.ReadBoardInt("MinScanCpuFanRpm", 2000);
    state.MinScanSysFanRpm = store.ReadBoardInt("MinScanSysFanRpm", 2000);
    state.MaxCpuTemp = store.ReadBoardInt("MaxCpuTemp", 65);
  }
  out.deadlineTemp = store.ReadBoardInt("DeadlineTemp", AutoThread2::kDefaultDeadlineTemp);
  out.cpuTemp.amdK8 = store.ReadBoardInt("AMDK8", 0) != 0;
  if (!ReadOffset(store, "AMDK8TempOffset", out.cpuTemp.amdK8Offset, out) ||
      !ReadOffset(store, "TempOffset", out.cpuTemp.offset, out))
    return out;
  // Reached only with good temperature offsets; after a bad one both speed offsets stay 0.
  out.sysFanOffset = store.ReadBoardInt("SysFanOffset", 0);
  out.cpuFanOffset = store.ReadBoardInt("CpuFanOffset", 0);
  return out;
}

}  // namespace corvane
