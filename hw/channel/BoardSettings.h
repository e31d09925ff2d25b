#pragma once
// The board's settings as the device classes see them: the keys of the board's
// own section, read afresh at every call.

#include <string>
#include <string_view>

namespace corvane {

class BoardSettings {
 public:
  virtual ~BoardSettings() = default;
  // The key's integer (leading decimal digits), or `defaultValue` when absent.
  virtual int ReadInt(std::string_view key, int defaultValue) const = 0;
  // The key's text, empty when absent.
  virtual std::string ReadString(std::string_view key) const = 0;
};

}  // namespace corvane
