#pragma once
// Process-wide state of the hardware channel. Set up once at start-up, before
// any device object exists, and torn down after every thread has stopped.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

#include "hw/channel/DriverTransport.h"
#include "hw/channel/PortBus.h"

namespace corvane {

// true: every primitive is a driver request; false: direct port instructions.
extern bool IsNtPlatform;
// The opened driver; null means "not open" and every driver request fails unsent.
extern std::unique_ptr<DriverTransport> DriverHandle;
// The ports of the direct back end (not owned).
extern PortBus* DirectPorts;

// Serialises SMBus transactions: count one, unbounded waits. Null until created.
class BusSemaphore {
 public:
  void Acquire() { semaphore_.acquire(); }
  void Release() { semaphore_.release(); }

 private:
  std::binary_semaphore semaphore_{1};
};
extern std::unique_ptr<BusSemaphore> BusLock;

// Holds BusLock (when it exists) for the scope of one SMBus transaction.
class BusLockGuard {
 public:
  BusLockGuard() : lock_(BusLock.get()) {
    if (lock_) lock_->Acquire();
  }
  ~BusLockGuard() {
    if (lock_) lock_->Release();
  }
  BusLockGuard(const BusLockGuard&) = delete;
  BusLockGuard& operator=(const BusLockGuard&) = delete;

 private:
  BusSemaphore* lock_;
};

// SMBus host controller found by DetectSmbusHost (0 = not identified) and its I/O base.
extern std::int16_t SmbusHostChipset;
extern std::uint16_t SmbusBaseAddress;
// Where a kernel driver owns the SMBus host controller: the number N of the
// /dev/i2c-N adapter the host classes go through instead of the controller's
// ports. Set by discovery; none on the ports.
extern std::optional<std::uint32_t> KernelSmbusAdapter;

// Held across the two port instructions of an index/data or PCI address/data
// pair on the direct back end, so no other thread's access falls between them.
extern std::mutex DirectPairLock;

}  // namespace corvane
