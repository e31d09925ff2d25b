#pragma once
// What the bring-up asks of the service manager, kept small so tests can answer it.

#include <string>

namespace corvane {

enum class UnitStart {
  kStarted,      // the unit runs (or already ran)
  kFailed,       // the start was tried and failed, or the unit is unknown
  kDenied,       // this user may not start it
  kUnreachable,  // no service manager to ask
};

enum class UnitPresence {
  kInstalled,     // the service manager knows the unit (loaded, masked or broken)
  kNotInstalled,  // no such unit file
  kUnreachable,
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual UnitStart StartUnit(const std::string& unit) = 0;
  virtual UnitPresence FindUnit(const std::string& unit) = 0;
};

}  // namespace corvane
