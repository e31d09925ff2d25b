#include "hw/smbus/I2CIo.h"

namespace corvane {

// No controller classes yet: every client finds no host.
std::unique_ptr<I2CIo> CreateSmbusHost(std::int16_t, std::uint8_t) { return nullptr; }

}  // namespace corvane
