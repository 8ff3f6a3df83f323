// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <taglib/tfilestream.h>

namespace quavrel {

// TagLib makes room for a tag that has outgrown its place by moving the rest of the file in
// steps of a kilobyte; this moves it in steps of megabytes, from the end backwards, through
// a descriptor of its own. Everything else is FileStream's.
class MovingFileStream : public TagLib::FileStream {
public:
    // `fd` stays the caller's: the stream works on descriptors of its own.
    MovingFileStream(int fd, bool readOnly);
    ~MovingFileStream() override;

    // Throws std::runtime_error when the disk has no room for the grown file (taken before a
    // byte moves, so the file stays as it was) or a move breaks off.
    void insert(const TagLib::ByteVector &data, unsigned long start,
                unsigned long replace) override;

private:
    MovingFileStream(int streamFd, int fd, bool readOnly);

    int m_fd;
};

} // namespace quavrel
