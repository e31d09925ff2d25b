// Device discovery: chain order, board-specific candidates, first answer wins.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/Discovery.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/throttle/ChipsetCPUThrottIo.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::SimulatedChannel;

class NoSettings final : public BoardSettings {
 public:
  int ReadInt(std::string_view, int defaultValue) const override { return defaultValue; }
  std::string ReadString(std::string_view) const override { return {}; }
};

std::ptrdiff_t Position(const std::vector<std::string_view>& names, std::string_view name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : it - names.begin();
}

TEST(DiscoveryChains, Mxq952005TriedOnlyOnMxqBoards) {
  const auto mxq = ClockGenCandidates("MXQ", "MXQ-2003");
  ASSERT_GE(Position(mxq, "ICS952005Io"), 0);
  EXPECT_EQ(Position(mxq, "ICS952005Io") + 1, Position(mxq, "ICS952001Io"));
  EXPECT_EQ(Position(ClockGenCandidates("QRS", "QRS-2003"), "ICS952005Io"), -1);
  EXPECT_EQ(ClockGenCandidates("QRS", "QRS-2003").size(), 12u);
}

TEST(DiscoveryChains, Cy28349ReplacesCy28323OnItsBoards) {
  struct Case {
    const char* biosId;
    bool cy28349;
  };
  for (const Case c : {Case{"KWZLMO-2003", true}, Case{"KWZLmo 1.0", true}, Case{"NHR300", true},
                       Case{"NHR30", false}, Case{"KWZ-2003", false}, Case{"kwzlmo", false}}) {
    const auto names = ClockGenCandidates(std::string_view(c.biosId).substr(0, 3), c.biosId);
    EXPECT_EQ(Position(names, "CYPCY28349Io") >= 0, c.cy28349) << c.biosId;
    EXPECT_EQ(Position(names, "CYPCY28323Io") >= 0, !c.cy28349) << c.biosId;
    EXPECT_EQ(Position(names, c.cy28349 ? "CYPCY28349Io" : "CYPCY28323Io"), 7) << c.biosId;
  }
}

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
                            Expected{"KTV", "VIA8237", ""}, Expected{"NFR", "nForce2", ""}}) {
    SimulatedChannel channel(sim::MakeReferenceBoard(e.model));
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), e.model, std::string(e.model) + "-2003");
    ASSERT_NE(found.CpuThrottle, nullptr) << e.model;
    const std::string_view throttle = e.throttle;
    EXPECT_EQ(dynamic_cast<ICH5LPCCPUThrottIo*>(found.CpuThrottle.get()) != nullptr, throttle == "ICH5") << e.model;
    EXPECT_EQ(dynamic_cast<SiS962CPUThrottIo*>(found.CpuThrottle.get()) != nullptr, throttle == "SiS962") << e.model;
    EXPECT_EQ(dynamic_cast<VIA8237CPUThrottIo*>(found.CpuThrottle.get()) != nullptr, throttle == "VIA8237") << e.model;
    EXPECT_EQ(dynamic_cast<nForce2CPUThrottIo*>(found.CpuThrottle.get()) != nullptr, throttle == "nForce2") << e.model;
    EXPECT_EQ(found.CpuThrottle->GetThrottlePercent(), 100.0) << e.model;
    EXPECT_EQ(found.GpioVolt ? found.GpioVolt->ChipName : std::string(), e.gpio) << e.model;
  }
}

TEST(Discovery, ReferenceBoardsWithAnLm90KeepItAsTheirTemperatureSensor) {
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
    if (sent.code == driver::kWriteIndexed) {
      EXPECT_NE(driver::Get32(sent.buffer, driver::indexed::kRegister), 0x4Eu);
    }
  }
}

TEST(Discovery, NothingAnswersLeavesEveryFieldNone) {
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
