#pragma once
// Small text helpers shared by the settings and system-file readers.

#include <string_view>

namespace corvane {

// `text` without the given characters at either end.
constexpr std::string_view Trim(std::string_view text, std::string_view blanks = " \t") {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace corvane
