// The settings parser on arbitrary text. Input: three length bytes, then a
// section name, a key and a value of those lengths (each at most 31 bytes), a
// second key to watch, and the rest as the file's text. Besides not crashing,
// a write that is accepted must read back (as the profile functions read it),
// and must leave another key's value as it was.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/IniFile.h"

namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::uint8_t kLengthMask = 0x1F;

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A written value as a read returns it: trimmed, and without a pair of
// matching quotes around it.
std::string_view AsRead(std::string_view value) {
  value = TrimBlanks(value);
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return quoted ? value.substr(1, value.size() - 2) : value;
}

bool SameName(std::string_view a, std::string_view b) {
  a = TrimBlanks(a);
  b = TrimBlanks(b);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// Takes the next `length` bytes (fewer at the end of the input).
std::string_view Take(std::string_view& input, std::size_t length) {
  const std::string_view part = input.substr(0, std::min(length, input.size()));
  input.remove_prefix(part.size());
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
  const std::string_view section = Take(input, data[0] & kLengthMask);
  const std::string_view key = Take(input, data[1] & kLengthMask);
  const std::string_view value = Take(input, data[2] & kLengthMask);
  const std::string_view otherKey = Take(input, data[3] & kLengthMask);
  const std::string_view text = input;

  const auto before = corvane::FindIniValue(text, section, otherKey);
  if (before) static_cast<void>(corvane::ParseIniInt(*before));

  std::string updated;
  if (!corvane::SetIniValue(text, section, key, value, updated)) return 0;
  const auto written = corvane::FindIniValue(updated, section, key);
  if (!written || *written != AsRead(value)) __builtin_trap();
  if (!SameName(key, otherKey) && corvane::FindIniValue(updated, section, otherKey) != before) __builtin_trap();
  return 0;
}
