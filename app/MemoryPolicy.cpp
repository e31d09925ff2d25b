#include "app/MemoryPolicy.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane {

#if defined(__GLIBC__)
// glibc's own starting value; setting it at all stops its adjustment, and
// that of the trim threshold.
constexpr int kMapBlocksFromBytes = 128 * 1024;

void ReturnLargeBlocksWhenFreed() { mallopt(M_MMAP_THRESHOLD, kMapBlocksFromBytes); }
#else
void ReturnLargeBlocksWhenFreed() {}
#endif

}  // namespace corvane
