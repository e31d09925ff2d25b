// Feeds (code, buffer) pairs straight into the request server over a simulated
// board. The first byte picks one of the six codes or the port batch (or, past
// them, takes the next four bytes as a raw code); the rest is the buffer. A
// refused request leaves its buffer exactly as it came. A batch's waits pass on
// a virtual clock.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "helper/EveryPort.h"
#include "helper/RequestServer.h"
#include "hw/channel/Clock.h"
#include "hw/channel/DriverProtocol.h"
#include "hw/channel/PortBatch.h"
#include "sim/ReferenceBoards.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  constexpr std::array<std::uint32_t, 7> kCodes = {driver::kReadIndexed, driver::kWriteIndexed,
                                                   driver::kCopyMemory,  driver::kReadPciWord,
                                                   driver::kReadPort,    driver::kWritePort,
                                                   driver::kPortBatch};
  static VirtualClock clock;
  static const bool clockSet = (SetCurrentClock(&clock), true);
  (void)clockSet;
  static const std::unique_ptr<sim::Board> board = sim::MakeReferenceBoard("QRS");
  static const std::unique_ptr<RequestServer> server = ServeEveryPort(*board);
  if (size < 1) return 0;
  std::uint32_t code = 0;
  std::size_t at = 1;
  if (data[0] < kCodes.size()) {
    code = kCodes[data[0]];
  } else {
    if (size < 5) return 0;
    code = driver::Get32({data, size}, 1);
    at = 5;
  }
  std::vector<std::uint8_t> buffer(data + at, data + size);
  const std::vector<std::uint8_t> sent = buffer;
  if (!server->Serve(code, buffer) && buffer != sent) __builtin_trap();
  if (buffer.size() != sent.size()) __builtin_trap();
  return 0;
}
