#include "hw/channel/SettingsNumbers.h"

#include <charconv>
#include <system_error>

namespace corvane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> ParseReal(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // from_chars takes no "+"; the sign it does take ("-") is left to it.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const std::string_view unsignedPart = !plus && text.starts_with('-') ? text.substr(1) : text;
  // A digit or the point must lead, which keeps out "inf", "nan" and a second sign.
  if (unsignedPart.empty() || !(IsDigit(unsignedPart.front()) || unsignedPart.front() == '.'))
    return std::nullopt;
  double value = 0.0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace corvane
