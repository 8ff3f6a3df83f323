// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/movingfilestream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quavrel {

MovingFileStream::MovingFileStream(int fd, bool readOnly)
    : MovingFileStream(::fcntl(fd, F_DUPFD_CLOEXEC, 0), fd, readOnly) {}

MovingFileStream::MovingFileStream(int streamFd, int fd, bool readOnly)
    : TagLib::FileStream(streamFd, readOnly)
    , m_fd(readOnly ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
    // The stream closes its descriptor only once it has made a FILE of it.
    if (!isOpen() && streamFd >= 0)
        ::close(streamFd);
    // Descriptors of one file share where they stand, and some of TagLib's readers
    // start where the stream stands: from the start, as a file just opened would.
    if (isOpen())
        seek(0);
}

MovingFileStream::~MovingFileStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void MovingFileStream::insert(const TagLib::ByteVector &data, unsigned long start,
                              unsigned long replace) {
    using Offset = long;
    const Offset grow = Offset(data.size()) - Offset(replace);
    if (grow <= 0 || m_fd < 0) {
        TagLib::FileStream::insert(data, start, replace);
        return;
    }
    // Seeking hands what the stream buffered to the file, and forgets what it read.
    seek(0, End);
    const Offset end = tell();
    const Offset from = Offset(start + replace);
    if (from > end) {
        TagLib::FileStream::insert(data, start, replace);
        return;
    }
    // The room is taken before a byte moves: a full disk leaves the file as it was,
    // never half moved.
    if (::posix_fallocate(m_fd, end, grow) != 0)
        throw std::runtime_error("no room on the disk for the tags");
    constexpr Offset Step = 4 * 1024 * 1024;
    std::vector<char> buffer(size_t(std::min(Step, std::max<Offset>(end - from, 1))));
    for (Offset at = end; at > from;) {
        const Offset size = std::min<Offset>(Step, at - from);
        at -= size;
        if (::pread(m_fd, buffer.data(), size_t(size), at) != ssize_t(size) ||
            ::pwrite(m_fd, buffer.data(), size_t(size), at + grow) != ssize_t(size))
            throw std::runtime_error("the file could not be moved to make room");
    }
    seek(start);
    writeBlock(data);
}

} // namespace quavrel
