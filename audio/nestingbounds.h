// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace TagLib {
class IOStream;
}

namespace quavrel {

// TagLib follows nested structures with its own recursion and no limit of depth: a file
// nested tens of thousands deep overflows the stack of whoever reads it. The helper process
// that reads untrusted files is what keeps that from the program; these bounds are a second
// line, checked before TagLib reads a file, set far above what any real song carries.

// MP4: the atoms TagLib descends into, nested at most 32 deep, and at most 100,000 atoms in
// all, walked as TagLib walks them (a child may run past its parent's end).
bool mp4NestingBounded(TagLib::IOStream &stream);

// ID3v2: chapters (CHAP) and tables of contents (CTOC), which TagLib reads inside each other,
// at most 1,000 of them in the tag of `size` bytes at `offset`, so none can nest deeper.
bool id3ChaptersBounded(TagLib::IOStream &stream, long long offset, long long size);

} // namespace quavrel
