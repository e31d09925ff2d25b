#pragma once
// Real numbers in the settings file (temperature offsets, set points,
// throttling percentages, FSB values, voltage lists), read the same whatever
// the locale of the process: the decimal separator is always a point.

#include <optional>
#include <string_view>

namespace corvane {

// A decimal number filling the whole text: blanks (space, tab) around it, an
// optional sign, digits with an optional point ("1.5", "1.", ".5") and an
// optional exponent ("2e3"). Nothing for an empty or malformed text: a comma or
// any other group separator ("1,5", "1,500", "1 500"), "inf", "nan", hex, or a
// value beyond the range of double.
std::optional<double> ParseReal(std::string_view text);

}  // namespace corvane
