#pragma once
// A scratch place for what an install trusts: folders root alone can write
// to all the way down from /. The test defines CORVANE_ROOTS_SCRATCH.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "hw/driver_install/RootOwned.h"

namespace corvane::testing {

// Where a scratch folder that only root can write to all the way down may
// be made (in the build tree), for what an install trusts; empty where that
// is not so (a build tree of some user's, a test not run as root).
inline std::string RootsOnlyBase() {
  const std::string base = CORVANE_ROOTS_SCRATCH;
  std::error_code failure;
  std::filesystem::create_directories(base, failure);
  std::string reason;
  return ::geteuid() == 0 && CheckRootOwned(base, false, reason) ? base : std::string();
}

}  // namespace corvane::testing
