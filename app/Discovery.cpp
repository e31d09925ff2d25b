/*
 * Finds the board's chips by joining two sets of lists by class name. The candidate functions say
 * which classes to try and in what order; the factory tables say how to build each class. Probe
 * walks one candidate list, builds each class in turn and keeps the first whose Detect succeeds.
 * DiscoverDevices runs Probe for the six kinds of device and passes the north bridge and the
 * monitor on through the context, since later chips may need them. ReadBoardChannels stands apart
 * and reads only settings.
 */
#include "app/Discovery.h"

#include <functional>

#include "hw/clockgen/CypressClockGen.h"
#include "hw/clockgen/ICSClockGen.h"
#include "hw/gpio/ChipsetGpioVoltIo.h"
#include "hw/monitor/ITEHwMonitorIo.h"
#include "hw/monitor/NSLM90Io.h"
#include "hw/monitor/W83627HFIo.h"
#include "hw/northbridge/MchChips.h"
#include "hw/throttle/ChipsetCPUThrottIo.h"

namespace corvane {
namespace {

// One table row: a class name and the function that builds the class. The name is a view, so it
// must refer to text that outlives the table, as the string literals used here do.
template <class Device>
struct Factory {
  std::string_view name;
  std::function<std::unique_ptr<Device>(const DiscoveryContext&)> make;
};

// The core voltage as the hardware monitor found by discovery reads it.
VcoreReader MonitorVcore(ISAHwMonitorIo* monitor) {
  // The reader keeps a plain pointer, so the monitor must outlive every chip built with it. With
  // no monitor the reader returns false and leaves `volts` untouched.
  return [monitor](double& volts) { return monitor != nullptr && monitor->ReadVcore(volts); };
}

// Makes the table row for one chip class. Which constructor to call is settled at compile time
// from what the class accepts, so adding a chip normally takes just a row in the table and a name
// in the candidate list.
template <class Device, class Chip>
Factory<Device> Make(std::string_view name) {
  // The first form that fits wins, so the order matters. A class that accepts settings with a
  // voltage reader gets both, even if settings alone would do. A class with a default constructor
  // never reaches the ClockGenBoard form, and so would not be told the north bridge. A class that
  // fits none of the first four must accept the whole context, or the build fails.
  return {name, [](const DiscoveryContext& context) -> std::unique_ptr<Device> {
            if constexpr (std::is_constructible_v<Chip, const BoardSettings&, VcoreReader>)
              return std::make_unique<Chip>(context.settings, MonitorVcore(context.hwMonitor));
            else if constexpr (std::is_constructible_v<Chip, const BoardSettings&>)
              return std::make_unique<Chip>(context.settings);
            else if constexpr (std::is_default_constructible_v<Chip>)
              return std::make_unique<Chip>();
            else if constexpr (std::is_constructible_v<Chip, ClockGenBoard>)
              return std::make_unique<Chip>(ClockGenBoard{context.northBridge, std::string(context.boardModelCode)});
            else
              return std::make_unique<Chip>(context);
          }};
}

// The classes this build has, by the names the chains use.
const std::vector<Factory<PciMchIo>>& NorthBridgeFactories() {
  // Built on the first call and shared afterwards. The order of rows here, as in the tables below,
  // does not affect detection; the candidate lists decide that. A class listed here but named by
  // no candidate list is never tried.
  static const std::vector<Factory<PciMchIo>> factories{
      Make<PciMchIo, Intel845EMchIo>("Intel845EMchIo"),
      Make<PciMchIo, Intel845MchIo>("Intel845MchIo"),
      Make<PciMchIo, Intel845GMchIo>("Intel845GMchIo"),
      Make<PciMchIo, Intel845GLMchIo>("Intel845GLMchIo"),
      Make<PciMchIo, Intel845GEMchIo>("Intel845GEMchIo"),
      Make<PciMchIo, Intel845GVMchIo>("Intel845GVMchIo"),
      Make<PciMchIo, Intel845PEMchIo>("Intel845PEMchIo"),
      Make<PciMchIo, Intel865SDGMchIo>("Intel865SDGMchIo"),
      Make<PciMchIo, Intel865SDPEMchIo>("Intel865SDPEMchIo"),
      Make<PciMchIo, Intel865SDPMchIo>("Intel865SDPMchIo"),
      Make<PciMchIo, Intel875PMchIo>("Intel875PMchIo"),
      Make<PciMchIo, VIAKT600_333_400_266Io>("VIAKT600_333_400_266Io"),
      Make<PciMchIo, VIAP4X266EIo>("VIAP4X266EIo"),
      Make<PciMchIo, VIAP4M266Io>("VIAP4M266Io"),
      Make<PciMchIo, VIAKM266Io>("VIAKM266Io"),
      Make<PciMchIo, VIAP4X400EIo>("VIAP4X400EIo"),
      Make<PciMchIo, VIAKM400Io>("VIAKM400Io"),
      Make<PciMchIo, nVidiaC18Io>("nVidiaC18Io"),
      Make<PciMchIo, Sis650Io>("Sis650Io"),
      Make<PciMchIo, Sis651Io>("Sis651Io"),
      Make<PciMchIo, Sis740Io>("Sis740Io"),
      Make<PciMchIo, Sis648Io>("Sis648Io"),
  };
  return factories;
}
const std::vector<Factory<ISAHwMonitorIo>>& MonitorFactories() {
  static const std::vector<Factory<ISAHwMonitorIo>> factories{
      Make<ISAHwMonitorIo, IT8712FIo>("IT8712FIo"),
      Make<ISAHwMonitorIo, IT8705FIo>("IT8705FIo"),
      Make<ISAHwMonitorIo, W83627HFIo>("W83627HFIo"),
  };
  return factories;
}
// Holds every clock generator for all boards, including ICS952005Io and both CY28323 and CY28349.
// ClockGenCandidates decides which of those apply to the board at hand.
const std::vector<Factory<I2cClockGenIo>>& ClockGenFactories() {
  static const std::vector<Factory<I2cClockGenIo>> factories{
      Make<I2cClockGenIo, ICS950218Io>("ICS950218Io"),
      Make<I2cClockGenIo, ICS950905Io>("ICS950905Io"),
      Make<I2cClockGenIo, ICS950910Io>("ICS950910Io"),
      Make<I2cClockGenIo, ICS94228Io>("ICS94228Io"),
      Make<I2cClockGenIo, ICS9428Io>("ICS9428Io"),
      Make<I2cClockGenIo, ICS952005Io>("ICS952005Io"),
      Make<I2cClockGenIo, ICS952001Io>("ICS952001Io"),
      Make<I2cClockGenIo, CYPW312Io>("CYPW312Io"),
      Make<I2cClockGenIo, CYPCY28323Io>("CYPCY28323Io"),
      Make<I2cClockGenIo, CYPCY28349Io>("CYPCY28349Io"),
      Make<I2cClockGenIo, CYPCY28325Io>("CYPCY28325Io"),
      Make<I2cClockGenIo, CYPCY28405Io>("CYPCY28405Io"),
      Make<I2cClockGenIo, CYPCY28341Io>("CYPCY28341Io"),
      Make<I2cClockGenIo, ICS950913Io>("ICS950913Io"),
  };
  return factories;
}
const std::vector<Factory<I2cTempSensorIo>>& TempSensorFactories() {
  static const std::vector<Factory<I2cTempSensorIo>> factories{
      Make<I2cTempSensorIo, NSLM90Io>("NSLM90Io"),
  };
  return factories;
}
const std::vector<Factory<PciCPUThrottIo>>& ThrottleFactories() {
  static const std::vector<Factory<PciCPUThrottIo>> factories{
      Make<PciCPUThrottIo, SiS962CPUThrottIo>("SiS962CPUThrottIo"),
      Make<PciCPUThrottIo, nForce2CPUThrottIo>("nForce2CPUThrottIo"),
      Make<PciCPUThrottIo, ICH5LPCCPUThrottIo>("ICH5LPCCPUThrottIo"),
      Make<PciCPUThrottIo, VIA8235CPUThrottIo>("VIA8235CPUThrottIo"),
      Make<PciCPUThrottIo, VIA8237CPUThrottIo>("VIA8237CPUThrottIo"),
  };
  return factories;
}
const std::vector<Factory<GpioVoltIo>>& GpioVoltFactories() {
  static const std::vector<Factory<GpioVoltIo>> factories{
      Make<GpioVoltIo, SIS962GpioVoltIo>("SIS962GpioVoltIo"),
      Make<GpioVoltIo, ICH5GpioVoltIo>("ICH5GpioVoltIo"),
  };
  return factories;
}

// Builds each named candidate that this build has, keeps the first that
// detects and notes its name in `kept`.
template <class Device>
std::unique_ptr<Device> Probe(const std::vector<std::string_view>& names,
                              const std::vector<Factory<Device>>& factories, const DiscoveryContext& context,
                              std::string_view& kept) {
  // Names form the outer loop, so the candidate list sets the order of the attempts. A name
  // without a row matches nothing and is passed over silently.
  for (std::string_view name : names) {
    for (const Factory<Device>& factory : factories) {
      if (factory.name != name) continue;
      // Only one candidate exists at a time: one that does not detect is destroyed at the end of
      // this pass, before the next is built.
      std::unique_ptr<Device> candidate = factory.make(context);
      if (candidate->Detect()) {
        // The name is taken from the factory row, whose table lasts as long as the program, so the
        // view stays valid after the candidate list is gone.
        kept = factory.name;
        return candidate;
      }
    }
  }
  // Null is an ordinary result, meaning that no candidate detected; `kept` is then left as it was.
  return nullptr;
}

// Boards that carry a CY28349 where the others carry a CY28323. Their names are
// six characters long, so the BIOS identification is compared, not the
// three-character model code.
bool CarriesCy28349(std::string_view biosIdString) {
  // An identification shorter than six characters is compared as it is and matches none of the
  // names. The comparison is case-sensitive, so "KWZLMO" and "KWZLmo" are listed separately and
  // "kwzlmo" would not match.
  const std::string_view board = biosIdString.substr(0, 6);
  return board == "KWZLMO" || board == "KWZLmo" || board == "NHR300";
}

}  // namespace

// The order decides the outcome if more than one class would detect, because Probe stops at the
// first. Each name must match its factory row exactly; a misspelt one is skipped without an error.
std::vector<std::string_view> NorthBridgeCandidates() {
  return {"Intel845EMchIo",   "Intel845MchIo",      "Intel845GMchIo",         "Intel845GLMchIo",
          "Intel845GEMchIo",  "Intel845GVMchIo",    "Intel845PEMchIo",        "Intel865SDGMchIo",
          "Intel865SDPEMchIo", "Intel865SDPMchIo",  "Intel875PMchIo",         "VIAKT600_333_400_266Io",
          "VIAP4X266EIo",     "VIAP4M266Io",        "VIAKM266Io",             "VIAP4X400EIo",
          "VIAKM400Io",       "nVidiaC18Io",        "Sis650Io",               "Sis651Io",
          "Sis740Io",         "Sis648Io"};
}

std::vector<std::string_view> MonitorCandidates() { return {"IT8712FIo", "IT8705FIo", "W83627HFIo"}; }

// Builds the list for one board, giving 12 names, or 13 when the model code starts with "MXQ". For
// such a board ICS952005Io is tried sixth, after ICS9428Io and before ICS952001Io.
std::vector<std::string_view> ClockGenCandidates(std::string_view boardModelCode, std::string_view biosIdString) {
  std::vector<std::string_view> names{"ICS950218Io", "ICS950905Io", "ICS950910Io", "ICS94228Io", "ICS9428Io"};
  // Only the first three characters count, so a longer code that begins with "MXQ" qualifies too.
  if (boardModelCode.substr(0, 3) == "MXQ") names.push_back("ICS952005Io");
  names.insert(names.end(), {"ICS952001Io", "CYPW312Io"});
  // Exactly one of the pair is tried, always in this position. The BIOS identification decides, as
  // the model code is too short to tell these boards apart.
  names.push_back(CarriesCy28349(biosIdString) ? "CYPCY28349Io" : "CYPCY28323Io");
  names.insert(names.end(), {"CYPCY28325Io", "CYPCY28405Io", "CYPCY28341Io", "ICS950913Io"});
  return names;
}

std::vector<std::string_view> TempSensorCandidates() { return {"NSLM90Io"}; }

std::vector<std::string_view> ThrottleCandidates() {
  return {"SiS962CPUThrottIo", "nForce2CPUThrottIo", "ICH5LPCCPUThrottIo", "VIA8235CPUThrottIo",
          "VIA8237CPUThrottIo"};
}

std::vector<std::string_view> GpioVoltCandidates() { return {"SIS962GpioVoltIo", "ICH5GpioVoltIo"}; }

// The chains depend on each other through the context, so their order cannot be changed freely.
// The north bridge must come before the clock generators, whose constructors may take it, and the
// monitor before any chip that reads the core voltage through it.
DiscoveredDevices DiscoverDevices(const BoardSettings& settings, std::string_view boardModelCode,
                                  std::string_view biosIdString) {
  DiscoveredDevices found;
  DiscoveryContext context{settings, boardModelCode, biosIdString};
  DiscoveredDevices::ClassNames& kept = found.Classes;
  found.NorthBridge = Probe(NorthBridgeCandidates(), NorthBridgeFactories(), context, kept.NorthBridge);
  // Null when the first chain found nothing; chips built from here on are then given a null north
  // bridge.
  context.northBridge = found.NorthBridge.get();
  found.HwMonitor = Probe(MonitorCandidates(), MonitorFactories(), context, kept.HwMonitor);
  // From here on a chip that takes a voltage reader gets one tied to this monitor. Chips built
  // earlier would have been given a reader that returns false.
  context.hwMonitor = found.HwMonitor.get();
  found.ClockGen =
      Probe(ClockGenCandidates(boardModelCode, biosIdString), ClockGenFactories(), context, kept.ClockGen);
  found.TempSensor = Probe(TempSensorCandidates(), TempSensorFactories(), context, kept.TempSensor);
  found.CpuThrottle = Probe(ThrottleCandidates(), ThrottleFactories(), context, kept.CpuThrottle);
  found.GpioVolt = Probe(GpioVoltCandidates(), GpioVoltFactories(), context, kept.GpioVolt);
  return found;
}

// Reads the channel numbers from settings without touching a device. Each key is read with 0 as
// its default.
BoardChannels ReadBoardChannels(const BoardSettings& settings) {
  BoardChannels channels;
  channels.SYSFan = settings.ReadInt("SYSFan", 0);
  channels.SYSFanCtrl = settings.ReadInt("SYSFanCtrl", 0);
  channels.CPUFan = settings.ReadInt("CPUFan", 0);
  channels.CPUTemp = settings.ReadInt("CPUTemp", 0);
  channels.CPUFanCtrl = settings.ReadInt("CPUFanCtrl", 0);
  return channels;
}

}  // namespace corvane
