// Every reference board's clock generator, found and driven through the
// kernel's i2c-dev adapter while a kernel driver owns the SMBus controller:
// the controller's ports are withheld, yet discovery keeps the board's own
// chip, and a bus clock set is what the chip's PLL then makes and what the
// class reads back. Also where the adapter has only I2C block transfers.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/Discovery.h"
#include "app/KernelDiscovery.h"
#include "hw/channel/Channel.h"
#include "hw/channel/Clock.h"
#include "sim/ReferenceBoards.h"
#include "sim/clockgen/ClockChip.h"
#include "tests/support/KernelSmbusChannel.h"

namespace corvane {
namespace {

class NoSettings final : public BoardSettings {
 public:
  int ReadInt(std::string_view, int defaultValue) const override { return defaultValue; }
  std::string ReadString(std::string_view) const override { return {}; }
};

struct Case {
  const char* model;
  const char* clockGen;
};
constexpr Case kBoards[] = {
    {"QRS", "ICS950218Io"}, {"PLK", "ICS9428Io"},    {"MXQ", "ICS952005Io"},  {"RZT", "ICS952001Io"},
    {"VPX", "ICS950905Io"}, {"VPM", "ICS950910Io"},  {"KMA", "ICS94228Io"},   {"KTV", "ICS950913Io"},
    {"W31", "CYPW312Io"},   {"C23", "CYPCY28323Io"}, {"C25", "CYPCY28325Io"}, {"C05", "CYPCY28405Io"},
    {"C41", "CYPCY28341Io"}, {"KWZ", "CYPCY28349Io"},
};

class KernelBusRoundTrip : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void SetUp() override { SetCurrentClock(&clock_); }
  void TearDown() override { SetCurrentClock(nullptr); }
  VirtualClock clock_;
};

TEST_P(KernelBusRoundTrip, EveryClockGeneratorSetsAndReadsBackItsBusClock) {
  for (const Case& c : kBoards) {
    testing::KernelSmbusChannel channel(sim::MakeReferenceBoard(c.model), {}, GetParam());
    ASSERT_NE(channel.smbus(), nullptr) << c.model;
    ASSERT_TRUE(DiscoverKernelSmbus(channel.layout().deviceRoot)) << c.model;
    char biosId[64] = {};
    IOInterface().GetBiosModel(0xFE0C1, biosId, sizeof biosId);
    const DiscoveredDevices found = DiscoverDevices(NoSettings(), c.model, biosId);
    ASSERT_EQ(found.Classes.ClockGen, c.clockGen) << c.model;
    auto* chip = dynamic_cast<sim::ClockChip*>(channel.board().Smbus().Find(sim::kClockChipAddress));
    ASSERT_NE(chip, nullptr) << c.model;

    const double target = found.ClockGen->GetNominalFsbMhz() + 7.0;
    ASSERT_TRUE(found.ClockGen->SetFsbMhz(target)) << c.model;
    const double readBack = found.ClockGen->GetFsbMhz();
    EXPECT_NEAR(readBack, target, 1.0) << c.model;
    EXPECT_NEAR(chip->FsbMhz(), readBack, 0.05) << c.model;
    // Nothing went to the controller's ports: every refusal would be counted.
    EXPECT_EQ(channel.server().PortRefusals(), 0u) << c.model;
    EXPECT_TRUE(std::any_of(channel.requests().sent.begin(), channel.requests().sent.end(),
                            [](const auto& sent) { return sent.code == driver::kSmbusTransaction; }))
        << c.model;
  }
}

INSTANTIATE_TEST_SUITE_P(Adapters, KernelBusRoundTrip,
                         ::testing::Values(sim::kI801Functions,
                                           sim::kI801Functions & ~(driver::smbus::kFuncReadBlock |
                                                                   driver::smbus::kFuncWriteBlock)),
                         [](const ::testing::TestParamInfo<std::uint32_t>& adapter) {
                           return adapter.index == 0 ? std::string("SmbusBlock") : std::string("I2cBlockOnly");
                         });

}  // namespace
}  // namespace corvane
