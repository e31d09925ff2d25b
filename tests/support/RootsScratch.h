#pragma once
// A scratch place for what an install trusts: folders root alone can write
// to all the way down from /. The test defines CORVANE_ROOTS_SCRATCH, its
// build tree's choice.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "hw/driver_install/RootOwned.h"

namespace corvane::testing {

// Where a scratch folder that only root can write to all the way down may
// be made, for what an install trusts: the build tree's when it is so, else
// one under /run (a clone under /tmp sits below a folder everyone may write
// to); empty for a test not run as root.
inline std::string RootsOnlyBase() {
  if (::geteuid() != 0) return {};
  for (const char* base : {CORVANE_ROOTS_SCRATCH, "/run/corvane-test-roots"}) {
    std::error_code failure;
    std::filesystem::create_directories(base, failure);
    std::string reason;
    if (CheckRootOwned(base, false, reason)) return base;
  }
  return {};
}

}  // namespace corvane::testing
