/*
 * Turns one sample's numbers into the texts and positions the window shows. FormatSample does the
 * whole conversion from its input alone, with the helpers above it choosing number format and fan
 * wording. Nothing is kept between samples.
 */
#include "engine/SampleFormat.h"

#include <cmath>
#include <cstdio>

namespace corvane {
namespace {

constexpr int kMinUsageForTemperature = 30;
constexpr double kMinShownTemperature = 20.0;

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);  // the C library uses the user's decimal point
  return text;
}

// A fan's speed, or "Low"/"0" when it reads at or above its ceiling or not above 0.
std::string FanText(int rpm, int offset, bool ceilingApplies, int ceiling, int minPercent) {
  // The offset shifts the shown speed, but the ceiling is compared with the measured one: 1500
  // with offset -100 and ceiling 3000 reads "1400".
  const int shown = rpm + offset;
  const bool valid = ceilingApplies ? (rpm < ceiling && shown > 0) : shown >= 1;
  if (valid) return std::to_string(shown);
  return minPercent != 0 ? "Low" : "0";
}

}  // namespace

std::string FormatGeneral(double value) {
  if (value == 0.0) return "0";  // no "-0"
  return Printf("%.15g", value);
}

std::string FormatOneDecimal(double value) {
  // Rounding comes first because printf may round an exact half to even: 0.25 becomes 3 / 10 and
  // reads 0.3, where "%.1f" alone can give 0.2.
  return Printf("%.1f", std::round(value * 10.0) / 10.0);
}

ShownSample FormatSample(const SampleInputs& in) {
  ShownSample out;
  const std::string nominal = FormatGeneral(in.nominalFsb);
  const int order = in.overclockFsbText.compare(nominal);  // ordinal, byte by byte
  out.panelCpuClk = nominal + (order > 0 ? "+" : order < 0 ? "-" : "");
  out.panelCpuSpeed = FormatOneDecimal(in.cpuClockMhz);
  // Dashes appear only when usage is below 30 and the temperature below 20; either one reaching
  // its limit shows the number.
  out.panelCpuTemp = in.cpuUsagePercent >= kMinUsageForTemperature || in.cpuTemperature >= kMinShownTemperature
                         ? FormatGeneral(in.cpuTemperature)
                         : "- -";
  // The test of maxDuty also guards the divisions. Otherwise the positions stay empty, which
  // differs from 0 percent. Division truncates: duty 100 of 255 gives 39.
  if (in.autoModeActive && in.fanControlEnabled && in.maxDuty > 0) {
    out.sysFanPercent = in.sysFanDuty * 100 / in.maxDuty;
    out.cpuFanPercent = in.cpuFanDuty * 100 / in.maxDuty;
  }
  out.panelSysFanRpm =
      FanText(in.sysFanRpm, in.sysFanOffset, in.hasSysFanCtrl, in.sysFanRpmCeiling, in.sysFanMinPercent);
  out.panelCpuFanRpm = FanText(in.cpuFanRpm, in.cpuFanOffset, true, in.cpuFanRpmCeiling, in.cpuFanMinPercent);
  // The bar drops the fraction the hint keeps: 37.5 gives position 37 and "37.5%".
  out.throttlePosition = static_cast<int>(in.throttlePercent);
  out.throttleHint = "CPU Throttling: " + FormatGeneral(in.throttlePercent) + "%";
  out.usagePosition = in.cpuUsagePercent;
  out.usageHint = "CPU Usage: " + std::to_string(in.cpuUsagePercent) + "%";
  return out;
}

}  // namespace corvane
