// A sample's fan registers and single ports read ahead: one request on the
// driver line, carried by the thread's next port batch or read of the pair
// where one comes, the readings the same as read one by one, and nothing read
// ahead where a batch is not served or on the direct line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/FanChannels.h"
#include "hw/channel/IOInterface.h"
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
      const std::unique_ptr<ReadAhead> ahead = ReadSampleAhead(&rig.monitor, kQrsChannels, nullptr);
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
    const std::unique_ptr<ReadAhead> ahead = ReadSampleAhead(&rig.monitor, kQrsChannels, nullptr);
    rig.monitor.GetFanDuty1(duty);  // the reads ahead go now
    EXPECT_EQ(duty, 0x40);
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

// The thread's next port batch (a sample's SMBus transfer) carries the reads
// ahead, a single port among them: one request for both, each answered as
// alone. So does a read of another register of the pair.
TEST(ReadAhead, TheNextBatchOrReadOfThePairCarriesTheReadsAhead) {
  constexpr std::uint32_t kPort = testing::ScriptedSuperIo::kConfigDataPort;
  constexpr std::uint8_t kRegOther = 0x20;
  for (const bool byBatch : {true, false}) {
    Rig rig(Way::kBatch);
    rig.chip->regs[kRegOther] = 0x5A;
    std::uint32_t alone = 0;
    rig.monitor.ReadPortByte(kPort, alone);
    const std::size_t before = rig.Requests();
    const std::uint32_t registers[] = {kRegFanPwm1, kRegFanCount1};
    const std::uint32_t ports[] = {kPort};
    std::uint32_t other = 0;
    {
      ReadAhead ahead(&rig.monitor, registers, ports);
      EXPECT_EQ(rig.Requests(), before) << "nothing sent yet";
      if (byBatch) {
        PortBatch batch;
        const std::size_t at = batch.ReadIndexed(0x295, 0x296, kRegOther);
        rig.monitor.RunPortBatch(batch);
        EXPECT_TRUE(batch.Complete());
        other = batch.Value(at);
      } else {
        rig.monitor.ReadIndexedRegister(kRegOther, other);
      }
      EXPECT_EQ(rig.Requests() - before, 1u) << byBatch;
      rig.chip->regs[kRegFanPwm1] = 0x01;
      std::uint32_t pwm = 0, port = 0;
      rig.monitor.ReadIndexedRegister(kRegFanPwm1, pwm);
      rig.monitor.ReadPortByte(kPort, port);
      EXPECT_EQ(pwm, 0x40u) << "as read ahead";
      EXPECT_EQ(port, alone);
      EXPECT_EQ(rig.Requests() - before, 1u) << byBatch;
    }
    EXPECT_EQ(other, 0x5Au);
  }
}

// Another thread's write to an index/data pair (the control's duty) may have
// changed what was read ahead: the pair's registers are read again.
TEST(ReadAhead, AnotherThreadsWriteToThePairIsNotAnsweredFromBefore) {
  Rig rig(Way::kBatch);
  const std::unique_ptr<ReadAhead> ahead = ReadSampleAhead(&rig.monitor, kQrsChannels, nullptr);
  int duty = 0;
  rig.monitor.GetFanDuty1(duty);
  ASSERT_EQ(duty, 0x40);
  std::thread control([&] { rig.monitor.SetFanDuty1(0x33); });
  control.join();
  rig.monitor.GetFanDuty1(duty);
  EXPECT_EQ(duty, 0x33);
}

}  // namespace
}  // namespace corvane
