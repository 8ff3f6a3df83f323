// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quavrel {

// Has the C library give every large block back to the system when it is freed. Call once,
// first thing in main().
//
// Windows and the engine take and free blocks of half a megabyte and more many times a
// minute (a window's picture is copied on every repaint). glibc soon stops mapping such
// blocks on their own and carves them out of the heap instead, where the small objects
// that live on between them keep the freed space from going back: the program grew by
// tens of megabytes over a few hundred downloads while holding a few.
void keepLargeBlocksOutOfHeap();

} // namespace quavrel
