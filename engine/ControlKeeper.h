#pragma once
// Keeps the helper's control lease for one thread: the helper ends the lease
// of a program silent for 10 s, and every request of the holder keeps it.
// Telling it every 4 s is enough whatever else the thread sends (on a kernel
// board the readings send nothing).

#include <cstdint>
#include <optional>

#include "engine/SamplingHost.h"

namespace corvane {

class ControlKeeper {
 public:
  static constexpr std::int64_t kEveryMs = 4000;

  explicit ControlKeeper(SamplingHost& host) : host_(host) {}

  // Tells the host when kEveryMs have passed since it was last told here (or
  // on the first call).
  void Keep();
  // Program-clock milliseconds until Keep() tells the host again (0 when it
  // would now).
  std::int64_t MsUntilDue() const;

 private:
  SamplingHost& host_;
  std::optional<std::int64_t> keptMs_;  // program clock
};

}  // namespace corvane
