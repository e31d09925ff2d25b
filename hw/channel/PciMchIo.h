#pragma once
// The north bridge (memory controller hub) at PCI 0:0.0. Never takes BusLock.

#include <string>

#include "hw/channel/IOInterface.h"

namespace corvane {

class PciMchIo : public IOInterface {
 public:
  virtual ~PciMchIo() = default;

  // Short chip name and descriptive text, set by each member's constructor.
  std::string ChipName;
  std::string ChipDescription;
  // True for north bridges of AMD K7 (Athlon) boards; fixed per member class.
  // The clock-generator classes consult it in their Detect.
  bool IsK7Chipset = false;

  // The north bridge at 0:0.0 is this class's chip. No side effects.
  virtual bool Detect() = 0;
  // The memory clock for the given FSB, rounded to 0.1 MHz.
  virtual double GetMemoryClockMhz(double fsbMhz) = 0;
};

}  // namespace corvane
