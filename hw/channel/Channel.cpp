/*
 * Defines the channel's process-wide state in its unset form: driver requests selected, but no
 * transport, ports or bus lock.
 */
#include "hw/channel/Channel.h"

namespace corvane {

bool IsNtPlatform = true;
std::unique_ptr<DriverTransport> DriverHandle;
PortBus* DirectPorts = nullptr;
std::unique_ptr<BusSemaphore> BusLock;
std::int16_t SmbusHostChipset = 0;
std::uint16_t SmbusBaseAddress = 0;
std::optional<std::uint32_t> KernelSmbusAdapter;
std::mutex DirectPairLock;

}  // namespace corvane
