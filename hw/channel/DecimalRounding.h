#pragma once
// Rounding as a decimal display does it: a value is shown with a number of
// decimals, halves going away from zero, and read back. The nudge makes a value
// whose binary form lies a hair below a displayed half round up as its decimal
// text does (133.45 -> 133.5).

#include <cmath>

namespace corvane {

inline double RoundToDecimals(double value, int decimals) {
  constexpr double kHalfTolerance = 1e-9;
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  return std::round(scaled + std::copysign(kHalfTolerance, scaled)) / scale;
}

// Frequencies are shown to 0.1 MHz.
inline double RoundToTenths(double value) { return RoundToDecimals(value, 1); }

}  // namespace corvane
