// Device discovery: chain order, board-specific candidates, first answer wins.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/Discovery.h"
#include "hw/channel/Clock.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/IOInterface.h"
#include "hw/throttle/ChipsetCPUThrottIo.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/SimulatedChannel.h"
#include "tests/support/NoSettings.h"

namespace corvane {
namespace {

using testing::SimulatedChannel;

using testing::NoSettings;

// Gives the zero-based index of the name in the chain, or -1 when it is absent, so `>= 0` tests
// presence and two results can be compared to test order.
std::ptrdiff_t Position(const std::vector<std::string_view>& names, std::string_view name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : it - names.begin();
}

TEST(DiscoveryChains, Mxq952005TriedOnlyOnMxqBoards) {
  const auto mxq = ClockGenCandidates("MXQ", "MXQ-2003");
  // Has to hold before the next check: an absent name gives -1, and -1 + 1 would match ICS952001Io
  // standing at index 0.
  ASSERT_GE(Position(mxq, "ICS952005Io"), 0);
  EXPECT_EQ(Position(mxq, "ICS952005Io") + 1, Position(mxq, "ICS952001Io"));
  EXPECT_EQ(Position(ClockGenCandidates("QRS", "QRS-2003"), "ICS952005Io"), -1);
  EXPECT_EQ(ClockGenCandidates("QRS", "QRS-2003").size(), 12u);
}

// The BIOS id decides which of the two parts is tried, and letter case counts: "KWZLMO" and
// "KWZLmo" select the CY28349, "kwzlmo" does not. "NHR30" falls one character short of "NHR300"
// and keeps the CY28323.
TEST(DiscoveryChains, Cy28349ReplacesCy28323OnItsBoards) {
  struct Case {
    const char* biosId;
    bool cy28349;
  };
  for (const Case c : {Case{"KWZLMO-2003", true}, Case{"KWZLmo 1.0", true}, Case{"NHR300", true},
                       Case{"NHR30", false}, Case{"KWZ-2003", false}, Case{"kwzlmo", false}}) {
    // The model is the first three characters of the id, so "KWZLmo 1.0" is looked up as model
    // "KWZ".
    const auto names = ClockGenCandidates(std::string_view(c.biosId).substr(0, 3), c.biosId);
    EXPECT_EQ(Position(names, "CYPCY28349Io") >= 0, c.cy28349) << c.biosId;
    EXPECT_EQ(Position(names, "CYPCY28323Io") >= 0, !c.cy28349) << c.biosId;
    // Whichever part is chosen sits at index 7, so the swap moves no other candidate in the chain.
    EXPECT_EQ(Position(names, c.cy28349 ? "CYPCY28349Io" : "CYPCY28323Io"), 7) << c.biosId;
  }
}

// The monitor and GPIO chains are compared whole, the north bridge chain by its length and both
// ends, the throttle chain by its length alone. Adding a candidate to any of them means updating
// the figures here.
TEST(DiscoveryChains, FixedOrders) {
  EXPECT_EQ(MonitorCandidates(), (std::vector<std::string_view>{"IT8712FIo", "IT8705FIo", "W83627HFIo"}));
  EXPECT_EQ(NorthBridgeCandidates().size(), 22u);
  EXPECT_EQ(NorthBridgeCandidates().front(), "Intel845EMchIo");
  EXPECT_EQ(NorthBridgeCandidates().back(), "Sis648Io");
  EXPECT_EQ(ThrottleCandidates().size(), 5u);
  EXPECT_EQ(GpioVoltCandidates(), (std::vector<std::string_view>{"SIS962GpioVoltIo", "ICH5GpioVoltIo"}));
}

TEST(Discovery, ReferenceBoardsFindTheirMonitor) {
  const std::map<std::string, std::string> expected{
      {"QRS", "IT8712F"}, {"PLK", "W83627HF"}, {"KTV", "IT8705F"}, {"NFR", "IT8712F"}, {"N3K", "IT8712F"}};
  for (const auto& [model, chip] : expected) {
    // DiscoverDevices is handed no channel, so the simulated one must exist before the call. Being
    // declared ahead of `found`, it is also destroyed after the devices.
    SimulatedChannel channel(sim::MakeReferenceBoard(model));
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), model, model + "-2003");
    ASSERT_NE(found.HwMonitor, nullptr) << model;
    EXPECT_EQ(found.HwMonitor->ChipName, chip) << model;
  }
}

TEST(Discovery, ReferenceBoardsFindTheirThrottlingAndGpio) {
  struct Expected {
    const char* model;
    const char* throttle;  // the class that answers
    const char* gpio;      // ChipName, or empty for none
  };
  for (const Expected& e : {Expected{"QRS", "ICH5", "Intel ICH5"}, Expected{"PLK", "SiS962", "SiS 962/3"},
                            Expected{"KTV", "VIA8237", ""}, Expected{"NFR", "nForce2", ""},
                            Expected{"C05", "ICH5", "Intel ICH5"}, Expected{"MXQ", "SiS962", "SiS 962/3"},
                            Expected{"RZT", "SiS962", "SiS 962/3"}}) {
    SimulatedChannel channel(sim::MakeReferenceBoard(e.model));
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), e.model, std::string(e.model) + "-2003");
    ASSERT_NE(found.CpuThrottle, nullptr) << e.model;
    // Each of the four casts below is compared with this name, so exactly one must succeed: for
    // "KTV" the VIA8237 cast gives an object and the other three give null.
    const std::string_view throttle = e.throttle;
    EXPECT_EQ(dynamic_cast<ICH5LPCCPUThrottIo*>(found.CpuThrottle.get()) != nullptr, throttle == "ICH5") << e.model;
    EXPECT_EQ(dynamic_cast<SiS962CPUThrottIo*>(found.CpuThrottle.get()) != nullptr, throttle == "SiS962") << e.model;
    EXPECT_EQ(dynamic_cast<VIA8237CPUThrottIo*>(found.CpuThrottle.get()) != nullptr, throttle == "VIA8237") << e.model;
    EXPECT_EQ(dynamic_cast<nForce2CPUThrottIo*>(found.CpuThrottle.get()) != nullptr, throttle == "nForce2") << e.model;
    EXPECT_EQ(found.CpuThrottle->GetThrottlePercent(), 100.0) << e.model;
    // A board without GPIO voltage control has a null pointer here, turned into an empty string so
    // that one comparison covers both kinds of board.
    EXPECT_EQ(found.GpioVolt ? found.GpioVolt->ChipName : std::string(), e.gpio) << e.model;
  }
}

// Every reference board keeps its own north bridge and clock generator; each
// clock generator tried before its own refused the board. The nominal FSB is
// the board's bus class and the PLL runs at the processor's bus.
TEST(Discovery, ReferenceBoardsKeepTheirNorthBridgeAndClockGenerator) {
  struct Case {
    const char* model;
    const char* northBridge;
    const char* clockGen;
    int fsbClass;
    double fsbMhz;
  };
  const Case cases[] = {
      {"QRS", "Intel865SDPEMchIo", "ICS950218Io", 200, 200.0},
      {"PLK", "Sis740Io", "ICS9428Io", 133, 133.3},
      {"MXQ", "Sis648Io", "ICS952005Io", 133, 133.3},
      {"RZT", "Sis651Io", "ICS952001Io", 133, 133.3},
      {"VPX", "VIAP4X400EIo", "ICS950905Io", 133, 133.3},
      {"VPM", "VIAP4M266Io", "ICS950910Io", 100, 100.0},
      {"KMA", "VIAKM400Io", "ICS94228Io", 166, 166.6},
      {"KTV", "VIAKT600_333_400_266Io", "ICS950913Io", 166, 166.6},
      {"W31", "VIAKT600_333_400_266Io", "CYPW312Io", 166, 166.7},
      {"C23", "Intel845PEMchIo", "CYPCY28323Io", 133, 133.4},
      {"C25", "VIAP4X266EIo", "CYPCY28325Io", 133, 133.4},
      {"C05", "Intel875PMchIo", "CYPCY28405Io", 200, 200.0},
      {"C41", "VIAKT600_333_400_266Io", "CYPCY28341Io", 166, 166.7},
      {"KWZ", "Intel845GMchIo", "CYPCY28349Io", 133, 133.4},
      {"NFR", "nVidiaC18Io", "", 0, 0.0},
      {"N3K", "", "", 0, 0.0},
  };
  VirtualClock clock;
  // The clock is a local whose address is handed out, so it is taken back at the end of the test.
  // The loop uses only EXPECT checks, which do not return early and skip that step.
  SetCurrentClock(&clock);
  for (const Case& c : cases) {
    SimulatedChannel channel(sim::MakeReferenceBoard(c.model));
    char biosId[64] = {};
    // The id comes from the simulated board instead of being the model plus "-2003": the KWZ row
    // expects the CY28349, which "KWZ-2003" would not select.
    IOInterface().GetBiosModel(0xFE0C1, biosId, sizeof biosId);
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), c.model, biosId);
    EXPECT_EQ(found.Classes.NorthBridge, c.northBridge) << c.model;
    EXPECT_EQ(found.Classes.ClockGen, c.clockGen) << c.model;
    // NFR and N3K expect no clock generator, so their zero FSB figures are never compared.
    if (!found.ClockGen) continue;
    // The cast drops the fraction, so a nominal 133.33 counts as class 133. The measured bus below
    // must lie within 0.05 MHz, close enough to tell 133.3 from 133.4.
    EXPECT_EQ(static_cast<int>(found.ClockGen->GetNominalFsbMhz()), c.fsbClass) << c.model;
    EXPECT_NEAR(found.ClockGen->GetFsbMhz(), c.fsbMhz, 0.05) << c.model;
  }
  SetCurrentClock(nullptr);
}

TEST(Discovery, ReferenceBoardsWithAnLm90KeepItAsTheirTemperatureSensor) {
  // Only the sensor's presence is checked; PLK is the one board here expected to have none.
  const std::map<std::string, bool> expected{
      {"QRS", true}, {"PLK", false}, {"KTV", true}, {"NFR", true}, {"N3K", true}};
  for (const auto& [model, present] : expected) {
    SimulatedChannel channel(sim::MakeReferenceBoard(model));
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), model, model + "-2003");
    EXPECT_EQ(found.TempSensor != nullptr, present) << model;
  }
}

TEST(Discovery, FirstMonitorThatAnswersEndsTheChain) {
  SimulatedChannel channel(sim::MakeReferenceBoard("QRS"));
  const DiscoveredDevices found = DiscoverDevices(NoSettings(), "QRS", "QRS-2003");
  ASSERT_NE(found.HwMonitor, nullptr);
  // The Winbond probe selects banks through 0x4E; it never ran.
  for (const auto& sent : channel.requests()->sent) {
    // The register field is read from indexed writes alone, and the log covers the whole
    // discovery, so no other device's probe may write register 0x4E this way either.
    if (sent.code == driver::kWriteIndexed) {
      EXPECT_NE(driver::Get32(sent.buffer, driver::indexed::kRegister), 0x4Eu);
    }
  }
}

TEST(Discovery, NothingAnswersLeavesEveryFieldNone) {
  // A bare board with no reference devices added: each chain runs to its end without an answer,
  // and discovery must still return, with null pointers.
  SimulatedChannel channel(std::make_unique<sim::Board>("TST"));
  const DiscoveredDevices found = DiscoverDevices(NoSettings(), "TST", "TST");
  EXPECT_EQ(found.NorthBridge, nullptr);
  EXPECT_EQ(found.HwMonitor, nullptr);
  EXPECT_EQ(found.ClockGen, nullptr);
  EXPECT_EQ(found.TempSensor, nullptr);
  EXPECT_EQ(found.CpuThrottle, nullptr);
  EXPECT_EQ(found.GpioVolt, nullptr);
}

}  // namespace
}  // namespace corvane
