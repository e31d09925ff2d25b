// The ICH5 host's byte read goes to the board as one batch of port accesses.
// Whatever the controller shows, the board sees the same accesses, in the same
// order, as when every access is a request of its own (a helper that does not
// serve batches) and as on the direct line.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "helper/EveryPort.h"
#include "helper/RequestServer.h"
#include "hw/channel/Channel.h"
#include "hw/channel/PortBatch.h"
#include "hw/monitor/NSLM90Io.h"
#include "sim/ReferenceBoards.h"
#include "tests/support/SimulatedChannel.h"

namespace corvane {
namespace {

using testing::Line;
using testing::SimulatedChannel;

constexpr std::uint16_t kHostBase = 0x500, kHostPorts = 0x10;
constexpr std::uint8_t kLm90 = 0x4C;

// Serves everything but batches, as a helper from before them does.
class NoBatches final : public DriverRequestSink {
 public:
  explicit NoBatches(sim::Board& board) : server_(ServeEveryPort(board)) {}
  bool Serve(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    return code != driver::kPortBatch && server_->Serve(code, buffer);
  }

 private:
  std::unique_ptr<RequestServer> server_;
};

enum class Way { kBatch, kOneByOne, kDirect };

struct Reading {
  std::optional<int> celsius;
  std::vector<sim::PortAccess> hostAccesses;  // the SMBus host's ports only
  std::size_t requests = 0;                   // on the batch line
  bool operator==(const Reading& other) const {
    return celsius == other.celsius && hostAccesses == other.hostAccesses;
  }
};

// One LM90 reading on a fresh QRS after `before` has set the scene.
Reading ReadOnce(Way way, const std::function<void(sim::Board&)>& before) {
  VirtualClock clock;
  SetCurrentClock(&clock);
  Reading reading;
  {
    SimulatedChannel channel(sim::MakeReferenceBoard("QRS"), way == Way::kDirect ? Line::kDirect : Line::kDriver);
    NoBatches oneByOne(channel.board());
    if (way == Way::kOneByOne) DriverHandle = std::make_unique<InProcessTransport>(oneByOne);
    testing::RecordingTransport* sent = way == Way::kBatch ? channel.requests() : nullptr;
    NSLM90Io sensor;
    EXPECT_TRUE(sensor.Detect());
    EXPECT_TRUE(sensor.TryReadRemoteTemperature());  // the processor's maker is asked at the first
    before(channel.board());
    channel.board().SetTracing(true);
    if (sent) sent->sent.clear();
    reading.celsius = sensor.TryReadRemoteTemperature();
    for (const sim::PortAccess& a : channel.board().Trace())
      if (a.port >= kHostBase && a.port < kHostBase + kHostPorts) reading.hostAccesses.push_back(a);
    if (sent) reading.requests = sent->sent.size();
  }
  SetCurrentClock(nullptr);
  return reading;
}

sim::PortAccess In(std::uint16_t port, std::uint32_t value) {
  return {sim::PortAccess::Direction::kIn, 1, port, value};
}
sim::PortAccess Out(std::uint16_t port, std::uint32_t value) {
  return {sim::PortAccess::Direction::kOut, 1, port, value};
}

TEST(BatchedByteRead, TheBoardSeesTheSameAccessesWhateverTheControllerShows) {
  struct Case {
    const char* what;
    std::function<void(sim::Board&)> before;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"a transfer that goes right", [](sim::Board&) {}, true},
      {"the sensor does not answer", [](sim::Board& b) { b.Smbus().Detach(kLm90); }, false},
      {"a transfer still running at the start",
       [](sim::Board& b) {
         b.OutByte(kHostBase + 4, 0x99);
         b.OutByte(kHostBase + 3, 0x01);
         b.OutByte(kHostBase + 2, 0x48);
       },
       true},
  };
  std::vector<Reading> batched;
  for (const Case& c : cases) {
    batched.push_back(ReadOnce(Way::kBatch, c.before));
    EXPECT_EQ(batched.back().celsius.has_value(), c.answers) << c.what;
    EXPECT_EQ(batched.back(), ReadOnce(Way::kOneByOne, c.before)) << c.what;
    EXPECT_EQ(batched.back(), ReadOnce(Way::kDirect, c.before)) << c.what;
  }
  // No answer: the transfer ends at the error check after the settle wait,
  // with the status cleared, as it always did.
  const std::vector<sim::PortAccess>& silent = batched[1].hostAccesses;
  ASSERT_EQ(silent.size(), 8u);
  EXPECT_EQ(silent[6].port, 0x500);
  EXPECT_EQ(silent[7], Out(0x500, 0xFF));
  // Busy at the start: nothing of the transfer is started before the
  // controller has been cleared and shows ready.
  const std::vector<sim::PortAccess>& busy = batched[2].hostAccesses;
  ASSERT_GE(busy.size(), 2u);
  EXPECT_EQ(busy[0].port, 0x500);
  EXPECT_EQ(busy[0].value & 0x01, 0x01u);
  EXPECT_EQ(busy[1], Out(0x500, 0xFF));
}

// A transfer that goes right is one round trip, carrying the accesses the
// transfer always made: ready check, the five writes that start it, the error
// and completion checks after the 10 ms settle, the data, the closing clear,
// and the ready check after its 5 ms.
TEST(BatchedByteRead, ATransferThatGoesRightIsOneRequest) {
  const Reading r = ReadOnce(Way::kBatch, [](sim::Board&) {});
  ASSERT_TRUE(r.celsius);
  EXPECT_EQ(r.requests, 1u);
  ASSERT_EQ(r.hostAccesses.size(), 11u);
  const std::vector<sim::PortAccess> writes = {Out(0x504, 0x99), Out(0x503, 0x01), Out(0x500, 0xFF),
                                               Out(0x505, 0xFF), Out(0x502, 0x48)};
  EXPECT_EQ(std::vector(r.hostAccesses.begin() + 1, r.hostAccesses.begin() + 6), writes);
  EXPECT_EQ(r.hostAccesses[8], In(0x505, static_cast<std::uint32_t>(*r.celsius)));
  EXPECT_EQ(r.hostAccesses[9], Out(0x500, 0xFF));
  for (const std::size_t status : {0u, 6u, 7u, 10u}) EXPECT_EQ(r.hostAccesses[status].port, 0x500) << status;
}

}  // namespace
}  // namespace corvane
