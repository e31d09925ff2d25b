// A sample's fan registers read ahead: one request on the driver line, the
// readings the same as read one by one, and nothing read ahead where a batch
// is not served or on the direct line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/FanChannels.h"
#include "hw/channel/Channel.h"
#include "hw/channel/PortBatch.h"
#include "hw/monitor/ITEHwMonitorIo.h"
#include "tests/monitor/ScriptedSuperIo.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::Line;

constexpr std::uint8_t kRegFanDivisor = 0x0B;
constexpr std::uint8_t kRegFanCount1 = 0x0D, kRegFanCount2 = 0x0E;
constexpr std::uint8_t kRegFanPwm1 = 0x15, kRegFanPwm2 = 0x16;
constexpr BoardChannels kQrsChannels{2, 2, 1, 2, 1};  // SYSFan, SYSFanCtrl, CPUFan, CPUTemp, CPUFanCtrl

// Serves everything but batches, as a helper from before them does.
class NoBatches final : public DriverRequestSink {
 public:
  explicit NoBatches(RequestServer& server) : server_(server) {}
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    return code != driver::kPortBatch && server_.Serve(code, buffer);
  }

 private:
  RequestServer& server_;
};

enum class Way { kBatch, kNoBatches, kDirect };

struct Rig {
  explicit Rig(Way way)
      : channel(std::make_unique<sim::Board>("TST"), way == Way::kDirect ? Line::kDirect : Line::kDriver),
        chip(testing::ScriptedSuperIo::AttachTo(channel.board())),
        noBatches(channel.server()),
        monitor(settings) {
    if (way == Way::kNoBatches) {
      auto transport = std::make_unique<testing::RecordingTransport>(noBatches);
      sent = transport.get();
      DriverHandle = std::move(transport);
    } else {
      sent = channel.requests();
    }
    chip->regs[kRegFanDivisor] = 0x09;  // fan 1 divisor 2, fan 2 divisor 2
    chip->regs[kRegFanCount1] = 0x87;
    chip->regs[kRegFanCount2] = 0xFF;  // stopped: its divisor is not needed
    chip->regs[kRegFanPwm1] = 0x40;
    chip->regs[kRegFanPwm2] = 0x85;  // the chip's automatic mode
  }
  std::size_t Requests() const { return sent ? sent->sent.size() : 0; }

  testing::StubSettings settings;
  testing::SimulatedChannel channel;
  std::shared_ptr<testing::ScriptedSuperIo> chip;
  NoBatches noBatches;
  testing::RecordingTransport* sent = nullptr;
  IT8712FIo monitor;
};

struct Sample {
  int cpuDuty, cpuRpm, sysDuty, sysRpm;
  bool operator==(const Sample&) const = default;
};

Sample ReadSample(ISAHwMonitorIo& monitor) {
  const int cpuDuty = ReadFanDuty(&monitor, kQrsChannels.CPUFanCtrl, -1);
  const int cpuRpm = ReadFanRpm(&monitor, kQrsChannels.CPUFan);
  const int sysDuty = ReadFanDuty(&monitor, kQrsChannels.SYSFanCtrl, -1);
  return {cpuDuty, cpuRpm, sysDuty, ReadFanRpm(&monitor, kQrsChannels.SYSFan)};
}

TEST(ReadAhead, ASamplesFanRegistersAreOneRequestOnlyWhereABatchIsServed) {
  struct Case {
    const char* what;
    Way way;
    std::size_t requests;  // for the sample read ahead
  };
  const std::vector<Case> cases = {
      {"driver line, batch served", Way::kBatch, 1},
      {"driver line, batch refused: each read on its own", Way::kNoBatches, 1 + 5},
      {"direct line", Way::kDirect, 0},
  };
  const Sample expected{0x40, 1350000 / 0x87 / 2, 0x7F, 0};
  for (const Case& c : cases) {
    Rig rig(c.way);
    EXPECT_EQ(ReadSample(rig.monitor), expected) << c.what;
    const std::size_t before = rig.Requests();
    {
      const std::unique_ptr<IndexedReadAhead> ahead = ReadFansAhead(&rig.monitor, kQrsChannels);
      EXPECT_EQ(ReadSample(rig.monitor), expected) << c.what;
    }
    EXPECT_EQ(rig.Requests() - before, c.requests) << c.what;
    if (c.way == Way::kBatch) {
      EXPECT_EQ(rig.sent->sent.back().code, driver::kPortBatch);
      // Each register once, the divisor of the stopped fan too.
      EXPECT_EQ(driver::Get32(rig.sent->sent.back().buffer, driver::batch::kCount), 5u);
    }
  }
}

// A write on the pair drops what this thread read ahead; another thread's
// reads, and what this thread reads after the scope, go to the chip.
TEST(ReadAhead, AnswersOnlyItsOwnThreadUntilAWriteOrItsEnd) {
  Rig rig(Way::kBatch);
  int duty = 0;
  {
    const std::unique_ptr<IndexedReadAhead> ahead = ReadFansAhead(&rig.monitor, kQrsChannels);
    rig.chip->regs[kRegFanPwm1] = 0x22;  // the control changes the duty behind the chip's back
    std::thread other([&] { rig.monitor.GetFanDuty1(duty); });
    other.join();
    EXPECT_EQ(duty, 0x22);
    rig.monitor.GetFanDuty1(duty);
    EXPECT_EQ(duty, 0x40);  // as read ahead

    rig.monitor.SetFanDuty2(0x30);
    rig.monitor.GetFanDuty1(duty);
    EXPECT_EQ(duty, 0x22);
  }
  rig.chip->regs[kRegFanPwm1] = 0x11;
  rig.monitor.GetFanDuty1(duty);
  EXPECT_EQ(duty, 0x11);
}

}  // namespace
}  // namespace corvane
