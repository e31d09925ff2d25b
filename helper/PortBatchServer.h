#pragma once
// Serves a batch of port accesses (kPortBatch) as the single requests it
// stands for: each read, write and indexed read goes through `singles`
// exactly as a port or indexed-register request of its own would, so every
// check that applies to a single request applies to each access inside a
// batch, and the batch stops at the first one refused. The waits between them are slept on the serving thread, outside
// every lock.

#include <cstdint>
#include <span>

#include "hw/channel/DriverTransport.h"

namespace corvane {

// False, with the buffer untouched, for a malformed batch or when an access is
// refused (the accesses before it are done, as a sequence of single requests
// would have done them). Otherwise true, with each read's value and the number
// of steps performed in the buffer.
bool ServePortBatch(std::span<std::uint8_t> buffer, DriverRequestSink& singles);

}  // namespace corvane
