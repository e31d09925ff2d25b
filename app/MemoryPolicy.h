#pragma once
// How the process's allocator treats large blocks over days of running.

namespace corvane {

// The calibration window's backing store (about 430 KB) and the history file's
// text are large blocks that come and go. glibc raises its mapping threshold to
// the size of each large mapped block freed; from then on such blocks come from
// the main heap, whose free top is kept under a trim threshold raised with it,
// and which small allocations made meanwhile pin down: the program grew by a few
// hundred kilobytes with each calibration. A fixed threshold maps every large
// block on its own and unmaps it when freed. No effect where the C library is
// not glibc (or a sanitizer's allocator stands in for it).
void ReturnLargeBlocksWhenFreed();

}  // namespace corvane
