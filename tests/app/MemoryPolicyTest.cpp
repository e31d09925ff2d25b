#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/MemoryPolicy.h"

namespace corvane {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocator = false;
#elif defined(__GLIBC__)
constexpr bool kGlibcAllocator = true;
#else
constexpr bool kGlibcAllocator = false;
#endif

// A block the size of the calibration window's backing store, taken and freed
// once per calibration: every time it must be a mapping of its own, given back
// when freed, not a piece of the heap that stays with the process.
TEST(MemoryPolicy, ALargeBlockIsMappedEveryTimeItIsTaken) {
  if (!kGlibcAllocator) GTEST_SKIP() << "glibc's allocator is not the one in use";
#if defined(__GLIBC__)
  ReturnLargeBlocksWhenFreed();
  constexpr std::size_t kBlock = 416 * 264 * 4;
  for (int calibration = 1; calibration <= 3; ++calibration) {
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    auto* volatile block = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    block[kBlock - 1] = 1;
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + kBlock) << "calibration " << calibration;
    std::free(block);
  }
#endif
}

}  // namespace
}  // namespace corvane
