// The request counter passes every request through and counts it by thread,
// by what it touches and by burst.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hw/channel/Clock.h"
#include "hw/channel/CountingTransport.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/PlatformSeams.h"
#include "hw/channel/PortBatch.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Answers every request with 0x5A in its first byte; refuses code 0.
class EchoTransport final : public DriverTransport {
 public:
  // Requests are counted before the check, so refused ones are part of `served` too. The test for
  // an empty buffer protects the write to its first byte.
  bool DeviceIoControl(std::uint32_t code, std::span<std::uint8_t> buffer) override {
    ++served;
    if (code == 0 || buffer.empty()) return false;
    buffer[0] = 0x5A;
    return true;
  }
  int served = 0;
};

// Builds a request of full length in which only the fields that the description names are set; the
// rest stay zero.
Bytes Indexed(std::uint32_t index, std::uint32_t data, std::uint32_t reg) {
  Bytes b(driver::indexed::kLength, 0);
  driver::Put32(b, driver::indexed::kIndexPort, index);
  driver::Put32(b, driver::indexed::kDataPort, data);
  driver::Put32(b, driver::indexed::kRegister, reg);
  return b;
}

Bytes Pci(std::uint32_t bus, std::uint32_t device, std::uint32_t function, std::uint32_t reg) {
  Bytes b(driver::pci::kLength, 0);
  driver::Put32(b, driver::pci::kBus, bus);
  driver::Put32(b, driver::pci::kDevice, device);
  driver::Put32(b, driver::pci::kFunction, function);
  driver::Put32(b, driver::pci::kRegister, reg);
  return b;
}

// The value field stays zero, so the same buffer serves for a read and for a write.
Bytes Port(std::uint32_t port) {
  Bytes b(driver::port::kLength, 0);
  driver::Put32(b, driver::port::kAddress, port);
  return b;
}

TEST(CountingTransport, NamesWhatEachRequestTouches) {
  // The text for a batch gives the first port, the number of accesses and the sum of the waits:
  // two reads and one write make 3, and 10 + 5 make 15 ms. Waits do not count as accesses.
  PortBatch batch;
  batch.Read(0x500, 0x3F, 0);
  batch.Write(0x504, 0x99);
  batch.Wait(10);
  batch.Read(0x505);
  batch.Wait(5);
  PortBatch monitor;
  // An indexed read counts as one access although it names two ports, and the batch is labelled
  // with the index port.
  monitor.ReadIndexed(0x295, 0x296, 0x0D);
  monitor.ReadIndexed(0x295, 0x296, 0x15);
  // The header is followed by room for the 200 bytes to be copied, matching the count field set
  // below.
  Bytes copy(driver::memory::kHeaderLength + 200, 0);
  driver::Put32(copy, driver::memory::kAddress, 0xFE0C1);
  driver::Put16(copy, driver::memory::kCount, 200);
  const struct {
    std::uint32_t code;
    Bytes buffer;
    const char* text;
  } cases[] = {
      {driver::kReadIndexed, Indexed(0x295, 0x296, 0x29), "indexed read 0x295/0x296 register 0x29"},
      {driver::kWriteIndexed, Indexed(0x2E, 0x2F, 0x07), "indexed write 0x2E/0x2F register 0x07"},
      {driver::kCopyMemory, copy, "memory copy 0xFE0C1, 200 bytes"},
      {driver::kReadPciWord, Pci(0, 0x1F, 3, 0x20), "PCI word read 0x00:0x1F.0x03 register 0x20"},
      {driver::kReadPort, Port(0x5000), "port read 0x5000"},
      {driver::kWritePort, Port(0xB2), "port write 0xB2"},
      {driver::kSetRestoreWrites, Bytes(4, 0), "restore list"},
      {driver::kPortBatch, EncodePortBatch(batch.Steps()), "port batch at 0x500: 3 accesses, 15 ms of waits"},
      {driver::kPortBatch, EncodePortBatch(monitor.Steps()), "port batch at 0x295: 2 accesses, 0 ms of waits"},
      {driver::kPortBatch, Bytes(5, 0), "port batch (malformed)"},
      {0x226028, Bytes(20, 0), "request 0x226028"},
      {driver::kReadIndexed, Bytes(3, 0), "indexed read 0x00/0x00 register 0x00"},  // short: fields read 0
  };
  // The description needs only the code and the buffer, so no transport is involved. An unknown
  // code is shown as its number, and a short buffer must yield a text rather than be read past its
  // end.
  for (const auto& c : cases) EXPECT_EQ(CountingTransport::Describe(c.code, c.buffer), c.text);
}

TEST(CountingTransport, PassesRequestsThroughAndCountsThemByThreadAndBurst) {
  // Time is advanced by hand, so the gaps between requests are exact and the burst counts do not
  // depend on how fast the machine runs.
  VirtualClock clock(VirtualClock::Mode::kManual);
  SetCurrentClock(&clock);
  auto inner = std::make_unique<EchoTransport>();
  // Taken before the move below, which empties `inner`; the counter then owns the object, so the
  // reference is good as long as `counter` lives.
  EchoTransport& echo = *inner;
  // The 300 ms are the gap that separates bursts: 1500 ms starts a new one, 250 ms does not.
  CountingTransport counter(std::move(inner), std::chrono::milliseconds(300));

  // Two cycles of a sampler, 1.5 s apart, the second with two requests 250 ms
  // apart (inside one burst); then one refused request of a second thread.
  std::thread sampler([&] {
    NameCurrentThread("Sampler");
    Bytes b = Port(0x5000);
    EXPECT_TRUE(counter.DeviceIoControl(driver::kReadPort, b));
    EXPECT_EQ(b[0], 0x5A);
    clock.Advance(std::chrono::milliseconds(1500));
    // The buffer is built anew because the reply overwrote its first byte: sent again as it was,
    // it would name port 0x505A and get its own line in the report.
    b = Port(0x5000);
    EXPECT_TRUE(counter.DeviceIoControl(driver::kReadPort, b));
    clock.Advance(std::chrono::milliseconds(250));
    Bytes r = Indexed(0x295, 0x296, 0x29);
    EXPECT_TRUE(counter.DeviceIoControl(driver::kReadIndexed, r));
  });
  // Joining before the second thread starts keeps the two from overlapping, so the plain `served`
  // counter needs no lock.
  sampler.join();
  std::thread control([&] {
    NameCurrentThread("Control");
    Bytes b(4, 0);
    EXPECT_FALSE(counter.DeviceIoControl(0, b));
  });
  control.join();
  SetCurrentClock(nullptr);

  // Three requests of the sampler and the refused one: a refusal still reaches the inner
  // transport.
  EXPECT_EQ(echo.served, 4);
  // The rate divides by the bursts of the thread, not by those containing the request: one indexed
  // read over 2 bursts is 0.50, two port reads are 1.00. The order does not follow time, as
  // Control ran last and the port read came before the indexed one. The refused request is counted
  // like the others.
  EXPECT_EQ(counter.Report(),
            "thread Control: 1 bursts\n"
            "  request 0x00: 1 (1.00 per burst)\n"
            "thread Sampler: 2 bursts\n"
            "  indexed read 0x295/0x296 register 0x29: 1 (0.50 per burst)\n"
            "  port read 0x5000: 2 (1.00 per burst)\n");
}

}  // namespace
}  // namespace corvane
