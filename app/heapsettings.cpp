// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/heapsettings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quavrel {

namespace {

// glibc's own starting value; setting it also stops glibc from raising it.
constexpr int LargeBlockBytes = 128 * 1024;

} // namespace

void keepLargeBlocksOutOfHeap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
#endif
}

} // namespace quavrel
