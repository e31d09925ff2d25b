// The simulated clock generators: which transfers each family answers, and the
// PLL driving the processor's clock.

#include <gtest/gtest.h>

#include <memory>

#include "sim/clockgen/ClockChip.h"
#include "sim/physics/Machine.h"

namespace corvane::sim {
namespace {

TEST(ClockChip, IcsSpeaksBlocksOnlyAndReturnsItsByteCount) {
  ClockChip ics({PllLayout::kIcsP4, {{7, 0x28}, {8, 3}}});
  EXPECT_FALSE(ics.ReadByteData(0x87).has_value());
  EXPECT_FALSE(ics.WriteByteData(0x87, 1));
  const auto block = ics.ReadBlockData(6);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(*block, (std::vector<std::uint8_t>{3, 0x00, 0x28, 3}));
}

TEST(ClockChip, CypressSpeaksBytesAtCommand0x80PlusRegister) {
  ClockChip cypress({PllLayout::kW312, {{8, 0x08}}});
  EXPECT_EQ(cypress.ReadByteData(0x88), std::optional<std::uint8_t>(0x08));
  EXPECT_FALSE(cypress.ReadByteData(0x08).has_value());
  const auto block = cypress.ReadBlockData(7);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->front(), ClockChip::kCypressBlockCount);
  EXPECT_EQ((*block)[2], 0x08);
}

TEST(ClockChip, ThePllSetsTheProcessorsClock) {
  auto machine = std::make_shared<Machine>();
  // W312 pattern: (N + 3) × 48.00741 / (M + 3), N 181, M 50: 166.67 MHz.
  ClockChip w312({PllLayout::kW312, {{13, 181}, {14, 50}}});
  w312.ConnectMachine(machine, 500.0 / 3.0);
  EXPECT_NEAR(w312.FsbMhz(), 166.667, 0.001);
  EXPECT_NEAR(machine->Snapshot().clockFactor, 1.0, 0.0001);
  // 170 MHz: N 167 with M 45 (bit 7 marks the PLL as programmed).
  EXPECT_TRUE(w312.WriteByteData(0x8D, 167));
  EXPECT_TRUE(w312.WriteByteData(0x8E, 0xAD));
  EXPECT_NEAR(w312.FsbMhz(), 170.026, 0.001);
  EXPECT_NEAR(machine->Snapshot().clockFactor, 170.026 / (500.0 / 3.0), 0.0001);
  w312.Reset();
  EXPECT_NEAR(machine->Snapshot().clockFactor, 1.0, 0.0001);
}

TEST(ClockChip, IcsPllFromRegisters11To15) {
  // (N + 8) × 14.31818 / (2 × (M + 2)) with M 14, N 439 (bit 8 in register 11's bit 7).
  ClockChip ics({PllLayout::kIcsP4, {{11, 0x8E}, {12, 0xB7}}});
  EXPECT_NEAR(ics.FsbMhz(), 200.007, 0.001);
  EXPECT_TRUE(ics.WriteBlockData(15, std::vector<std::uint8_t>{0x04}));  // CPU divider code 4: 4
  EXPECT_NEAR(ics.FsbMhz(), 100.004, 0.001);
}

}  // namespace
}  // namespace corvane::sim
