#pragma once
// A board section without keys: every read gives its default.

#include <string>
#include <string_view>

#include "hw/channel/BoardSettings.h"

namespace corvane::testing {

class NoSettings final : public BoardSettings {
 public:
  int ReadInt(std::string_view, int defaultValue) const override { return defaultValue; }
  std::string ReadString(std::string_view) const override { return {}; }
};

}  // namespace corvane::testing
