/*
 * Maps a chipset code to the SMBus host object that serves it and passes ownership to the caller.
 */
#include "hw/channel/Channel.h"
#include "hw/channel/IOInterface.h"
#include "hw/smbus/I2CIo.h"
#include "hw/smbus/IntelIchIo.h"
#include "hw/smbus/KernelSmbusIo.h"
#include "hw/smbus/Sis962Io.h"
#include "hw/smbus/ViaI2CIo.h"
#include "hw/smbus/nVidiaCK8Io.h"

namespace corvane {

std::unique_ptr<I2CIo> CreateSmbusHost(std::int16_t chipset, std::uint8_t slaveAddress) {
  // Tested before the switch, so a kernel adapter takes precedence over the port-driven classes
  // for any nonzero code, even one the switch does not list.
  if (KernelSmbusAdapter && chipset != 0) return std::make_unique<KernelSmbusIo>(*KernelSmbusAdapter, slaveAddress);
  switch (chipset) {
    case smbus_host::kIntelIch2: return std::make_unique<IntelICH2Io>(slaveAddress);
    case smbus_host::kIntelIch4: return std::make_unique<IntelICH4Io>(slaveAddress);
    case smbus_host::kIntelIch5: return std::make_unique<IntelICH5Io>(slaveAddress);
    case smbus_host::kViaVt8233A: return std::make_unique<VIA8233AI2CIo>(slaveAddress);
    case smbus_host::kViaVt8235: return std::make_unique<VIA8235I2CIo>(slaveAddress);
    case smbus_host::kViaVt8237: return std::make_unique<VIA8237I2CIo>(slaveAddress);
    case smbus_host::kSis962: return std::make_unique<Sis962Io>(slaveAddress);
    case smbus_host::kNvidia00D4: return std::make_unique<nVidiaCK8Io>(slaveAddress);
    // An unlisted code gives null, so the caller has to test the result before using it.
    default: return nullptr;
  }
}

}  // namespace corvane
