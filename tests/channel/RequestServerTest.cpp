// The request server refuses what does not fit and serves only the BIOS area.

#include <gtest/gtest.h>

#include <vector>

#include "helper/EveryPort.h"
#include "helper/RequestServer.h"
#include "hw/channel/DriverProtocol.h"
#include "sim/ReferenceBoards.h"

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The payload is filled with 0xEE, so bytes that a copy has replaced can be told from those it
// left alone.
Bytes CopyRequest(std::uint32_t address, std::uint16_t count) {
  Bytes b(driver::memory::kHeaderLength + count, 0xEE);
  driver::Put32(b, driver::memory::kAddress, address);
  driver::Put16(b, driver::memory::kCount, count);
  return b;
}

struct Refusal {
  const char* what;
  std::uint32_t code;
  Bytes buffer;
};

TEST(RequestServer, RefusesWithoutTouchingTheBuffer) {
  auto board = sim::MakeReferenceBoard("QRS");
  const std::unique_ptr<RequestServer> server = ServeEveryPort(*board);
  // The header still says 8 bytes while only 7 follow.
  Bytes shortCopy = CopyRequest(0xFE0C1, 8);
  shortCopy.pop_back();
  // The fixed-size requests miss their length by being too short, too long or empty. The copy
  // ranges miss by one byte at either end: 0xBFFFF starts one below 0xC0000, and 0xFFFF0 + 17 ends
  // at 0x100001, one past 1 MiB.
  const std::vector<Refusal> cases = {
      {"unknown code", 0x226028, Bytes(20, 0)},
      {"indexed read of 19 bytes", driver::kReadIndexed, Bytes(19, 0)},
      {"indexed write of 21 bytes", driver::kWriteIndexed, Bytes(21, 0)},
      {"PCI read of 12 bytes", driver::kReadPciWord, Bytes(12, 0)},
      {"port read of 20 bytes", driver::kReadPort, Bytes(20, 0)},
      {"port write of 0 bytes", driver::kWritePort, Bytes{}},
      {"copy shorter than its count", driver::kCopyMemory, shortCopy},
      {"copy of a header fragment", driver::kCopyMemory, Bytes(5, 0)},
      {"copy below the BIOS area", driver::kCopyMemory, CopyRequest(0xBFFFF, 2)},
      {"copy running past 1 MiB", driver::kCopyMemory, CopyRequest(0xFFFF0, 17)},
      {"copy of RAM", driver::kCopyMemory, CopyRequest(0x1000, 16)},
  };
  for (const Refusal& c : cases) {
    Bytes buffer = c.buffer;
    EXPECT_FALSE(server->Serve(c.code, buffer)) << c.what;
    EXPECT_EQ(buffer, c.buffer) << c.what;
  }
  // The board was not accessed in any case, so the checks come before the work.
  EXPECT_EQ(board->AccessCount(), 0u);
}

TEST(RequestServer, CopiesTheWholeBiosAreaUpToItsLastByte) {
  auto board = sim::MakeReferenceBoard("QRS");
  const std::unique_ptr<RequestServer> server = ServeEveryPort(*board);
  // 0xFFFF0 + 16 is exactly 0x100000, so the last byte copied is 0xFFFFF: the largest request from
  // this address that fits, against the 17 bytes refused above.
  Bytes request = CopyRequest(0xFFFF0, 16);
  EXPECT_TRUE(server->Serve(driver::kCopyMemory, request));
  Bytes bios = CopyRequest(0xFE0C1, 3);
  ASSERT_TRUE(server->Serve(driver::kCopyMemory, bios));
  // The copied bytes follow the 6-byte header, where the 0xEE filler stood.
  EXPECT_EQ(std::string(bios.begin() + 6, bios.end()), "QRS");
}

}  // namespace
}  // namespace corvane
