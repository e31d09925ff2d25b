/*
 * Decodes a batch from the buffer, runs its steps through callbacks that turn each port access
 * into a single request to `singles`, and writes the results back into the same buffer. Decoding
 * comes first, so a malformed batch reaches no port.
 */
#include "helper/PortBatchServer.h"

#include <array>

#include "hw/channel/Clock.h"
#include "hw/channel/PortBatch.h"

namespace corvane {

using namespace driver;

bool ServePortBatch(std::span<std::uint8_t> buffer, DriverRequestSink& singles) {
  auto steps = DecodePortBatch(buffer);
  if (!steps) return false;
  const PortSteps asSingles{
      [&singles](std::uint32_t at, std::uint32_t& value) {
        // The array carries the request in and the answer out: the value is taken from it only
        // after Serve succeeded, so a refused read leaves the caller's `value` unset and ends in
        // false.
        std::array<std::uint8_t, port::kLength> request{};
        Put32(request, port::kAddress, at);
        if (!singles.Serve(kReadPort, request)) return false;
        value = Get32(request, port::kReadValue);
        return true;
      },
      [&singles](std::uint32_t at, std::uint32_t value) {
        std::array<std::uint8_t, port::kLength> request{};
        Put32(request, port::kAddress, at);
        Put32(request, port::kWriteValue, value);
        return singles.Serve(kWritePort, request);
      },
      [](std::uint32_t ms) { CurrentClock().SleepMs(ms); },
      [&singles](std::uint32_t indexPort, std::uint32_t dataPort, std::uint32_t reg, std::uint32_t& value) {
        std::array<std::uint8_t, indexed::kLength> request{};
        Put32(request, indexed::kIndexPort, indexPort);
        Put32(request, indexed::kDataPort, dataPort);
        Put32(request, indexed::kRegister, reg);
        if (!singles.Serve(kReadIndexed, request)) return false;
        value = Get32(request, indexed::kReadValue);
        return true;
      }};
  const auto performed = PerformSteps(*steps, asSingles);
  if (!performed) return false;
  PutBatchResults(buffer, *steps, *performed);
  return true;
}

}  // namespace corvane
