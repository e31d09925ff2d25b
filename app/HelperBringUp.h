#pragma once
// The program's bring-up of the helper on this machine: systemd over the
// system bus, pkexec for the install, and the error boxes on screen.

#include <string>

namespace corvane {

// Connects DriverHandle to `socketPath`, having the service manager start the
// helper, or installing it first, when the socket does not answer.
bool BringUpHelper(const std::string& socketPath);

}  // namespace corvane
