/*
 * Sits in front of another transport and tallies each request before passing it on unchanged. A
 * request is turned into a text naming what it touches, and that text is the key its count is kept
 * under, per calling thread. The report later divides those counts by the thread's bursts. One
 * mutex guards the tallies, but not the forwarded call.
 */
#include "hw/channel/CountingTransport.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "hw/channel/DriverProtocol.h"
#include "hw/channel/PortBatch.h"

namespace corvane {
namespace {

using namespace driver;

std::string Hex(std::uint32_t value) {
  std::array<char, 16> text{};
  // Pads to at least two digits: 5 gives 0x05, while 0x295 keeps its three.
  std::snprintf(text.data(), text.size(), "0x%02X", value);
  return text.data();
}

std::string CurrentThreadName() {
  std::array<char, 16> name{};
  if (::pthread_getname_np(::pthread_self(), name.data(), name.size()) != 0) return "?";
  return name.data();
}

// The fields of a buffer too short for its layout read as 0.
std::uint32_t Field(std::span<const std::uint8_t> b, std::size_t at) {
  return b.size() >= at + 4 ? Get32(b, at) : 0;
}

// "port batch at 0x500: 11 accesses, 15 ms of waits".
std::string DescribeBatch(std::span<const std::uint8_t> b) {
  const auto steps = DecodePortBatch(b);
  if (!steps) return "port batch (malformed)";
  std::size_t accesses = 0;
  std::uint32_t waitMs = 0;
  std::uint32_t lowest = 0xFFFF;
  for (const BatchStep& step : *steps) {
    if (step.kind == batch::kWait) {
      // A wait step carries its milliseconds in the port field, so it must stay out of the
      // lowest-port search.
      waitMs += step.port;
    } else {
      ++accesses;
      // An indexed read has more packed above the low 16 bits of this field, so only those bits
      // are compared.
      lowest = std::min(lowest, step.kind == batch::kIndexedRead ? step.port & 0xFFFF : step.port);
    }
  }
  return "port batch at " + Hex(lowest) + ": " + std::to_string(accesses) + " accesses, " + std::to_string(waitMs) +
         " ms of waits";
}

}  // namespace

CountingTransport::CountingTransport(std::unique_ptr<DriverTransport> inner, Nanos burstGap)
    : inner_(std::move(inner)), burstGap_(burstGap) {}

bool CountingTransport::DeviceIoControl(std::uint32_t code, std::span<std::uint8_t> buffer) {
  {
    const Nanos now = CurrentClock().Now();
    std::lock_guard lock(mutex_);
    // Threads that share a name share one entry.
    ThreadCounts& thread = threads_[CurrentThreadName()];
    // The gap is measured from the previous request, not the burst's start: with 300 ms, requests
    // at 0, 200 and 400 ms form one burst, and one at 800 ms opens the second.
    if (thread.bursts == 0 || now - thread.last > burstGap_) ++thread.bursts;
    thread.last = now;
    // Described before forwarding, because the reply overwrites the same buffer. Requests that
    // then fail are counted too.
    ++thread.requests[Describe(code, buffer)];
  }
  return inner_->DeviceIoControl(code, buffer);
}

std::string CountingTransport::Describe(std::uint32_t code, std::span<const std::uint8_t> b) {
  auto indexedPorts = [&] {
    return Hex(Field(b, indexed::kIndexPort)) + "/" + Hex(Field(b, indexed::kDataPort)) + " register " +
           Hex(Field(b, indexed::kRegister));
  };
  switch (code) {
    case kReadIndexed: return "indexed read " + indexedPorts();
    case kWriteIndexed: return "indexed write " + indexedPorts();
    case kCopyMemory:
      return "memory copy " + Hex(Field(b, memory::kAddress)) + ", " +
             std::to_string(b.size() >= memory::kData ? Get16(b, memory::kCount) : 0) + " bytes";
    case kReadPciWord:
      return "PCI word read " + Hex(Field(b, pci::kBus)) + ":" + Hex(Field(b, pci::kDevice)) + "." +
             Hex(Field(b, pci::kFunction)) + " register " + Hex(Field(b, pci::kRegister));
    case kReadPort: return "port read " + Hex(Field(b, port::kAddress));
    case kWritePort: return "port write " + Hex(Field(b, port::kAddress));
    case kSetRestoreWrites: return "restore list";
    case kPortBatch: return DescribeBatch(b);
    case kKeepControlLease: return "control lease";
    // Codes without a case, such as the SMBus ones, are grouped by code alone: "request 0x226094".
    default: return "request " + Hex(code);
  }
}

std::string CountingTransport::Report() const {
  std::lock_guard lock(mutex_);
  std::string out;
  std::array<char, 32> perBurst{};
  for (const auto& [name, thread] : threads_) {
    out += "thread " + name + ": " + std::to_string(thread.bursts) + " bursts\n";
    for (const auto& [request, count] : thread.requests) {
      // The divisor is at least 1, since an entry gets its first burst under the same lock that
      // creates it.
      std::snprintf(perBurst.data(), perBurst.size(), "%.2f",
                    static_cast<double>(count) / static_cast<double>(thread.bursts));
      out += "  " + request + ": " + std::to_string(count) + " (" + perBurst.data() + " per burst)\n";
    }
  }
  return out;
}

}  // namespace corvane
