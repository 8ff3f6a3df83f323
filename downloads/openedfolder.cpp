// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/openedfolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quavrel {

namespace {

// Temporary names taken by someone else before giving up.
constexpr int TemporaryAttempts = 10;

// The name's bytes, or empty when it is not one name in the folder.
QByteArray singleName(const QString &name) {
    // Empty, ".", "..", a slash or a NUL gives empty bytes, which each caller turns into EINVAL. A
    // NUL would otherwise cut the C string short and name something else.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(u'/') || name.contains(QChar(0)))
        return {};
    return QFile::encodeName(name);
}

// Writes all of `bytes` and closes `fd`; with `durable`, the bytes are on the disk first, so
// that a rename over an older file never leaves an empty one after a crash.
int writeAndClose(int fd, const QByteArray &bytes, bool durable) {
    // A short write advances `done` and loops for the rest; EINTR retries the same piece. Any
    // other failure stops the loop and its errno is kept.
    int error = 0;
    for (qsizetype done = 0; done < bytes.size() && error == 0;) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written >= 0)
            done += written;
        else if (errno != EINTR)
            error = errno;
    }
    // Only with `durable` are the data flushed before close, so the later rename never points the
    // name at bytes still unwritten.
    if (error == 0 && durable && ::fdatasync(fd) != 0)
        error = errno;
    // The descriptor is closed even after a failed write, so it never leaks. Close's own error
    // counts only when nothing failed earlier, and EINTR from close is not counted.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

} // namespace

OpenedFolder OpenedFolder::open(const QString &path) {
    // No O_NOFOLLOW here, so links on the way and at the path itself are followed. On failure the
    // errno is kept for error().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? OpenedFolder(fd, 0) : OpenedFolder(-1, errno);
}

OpenedFolder::~OpenedFolder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// The moved-from object is left like a default one (-1, EBADF), so its destructor closes nothing.
OpenedFolder::OpenedFolder(OpenedFolder &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_error(std::exchange(other.m_error, EBADF)) {}

OpenedFolder &OpenedFolder::operator=(OpenedFolder &&other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before the other's is taken. The self check keeps a
        // self-move from closing the descriptor it would keep.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = std::exchange(other.m_error, EBADF);
    }
    return *this;
}

OpenedFolder OpenedFolder::subfolder(const QString &name, Missing missing) const {
    const QByteArray bytes = singleName(name);
    if (bytes.isEmpty())
        return {-1, EINVAL};
    // EEXIST is accepted, since the folder may already be there. The openat below then refuses
    // whatever is at the name unless it is a real folder: O_NOFOLLOW fails on a link, O_DIRECTORY
    // on a file.
    if (missing == Missing::Make && ::mkdirat(m_fd, bytes.constData(), 0777) != 0 &&
        errno != EEXIST)
        return {-1, errno};
    const int fd =
        ::openat(m_fd, bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? OpenedFolder(fd, 0) : OpenedFolder(-1, errno);
}

int OpenedFolder::renameWithoutReplacing(const QString &from, const OpenedFolder &folder,
                                         const QString &to) const {
    const QByteArray source = singleName(from);
    const QByteArray target = singleName(to);
    if (source.isEmpty() || target.isEmpty())
        return EINVAL;
    // With RENAME_NOREPLACE the kernel checks and renames in one step, so a name taken meanwhile
    // gives EEXIST instead of being overwritten.
    const int renamed =
        ::renameat2(m_fd, source.constData(), folder.m_fd, target.constData(), RENAME_NOREPLACE);
    if (renamed == 0)
        return 0;
    // Only EINVAL and ENOSYS are taken as the flag being unsupported. Any other error, EEXIST
    // among them, is returned as it is.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link is refused at a taken name as well.
    if (::linkat(m_fd, source.constData(), folder.m_fd, target.constData(), 0) != 0)
        return errno;
    // When the old name cannot be removed, the new link is removed again so the file is left with
    // its one name, and the first error is returned.
    if (::unlinkat(m_fd, source.constData(), 0) != 0) {
        const int error = errno;
        ::unlinkat(folder.m_fd, target.constData(), 0);
        return error;
    }
    return 0;
}

int OpenedFolder::createFile(const QString &name, const QByteArray &bytes) const {
    const QByteArray file = singleName(name);
    if (file.isEmpty())
        return EINVAL;
    // O_CREAT with O_EXCL fails with EEXIST at any existing name, a dangling link included, so
    // nothing is ever written through a link.
    const int fd = ::openat(m_fd, file.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // No flush: nothing is replaced, so a crash can lose only this new file. A failed write
    // removes the file again.
    const int error = writeAndClose(fd, bytes, false);
    if (error != 0)
        ::unlinkat(m_fd, file.constData(), 0);
    return error;
}

int OpenedFolder::openToAppend(const QString &name, int &fd) const {
    // Set before any check, so the caller holds no descriptor after any failure.
    fd = -1;
    const QByteArray file = singleName(name);
    if (file.isEmpty())
        return EINVAL;
    // Non-blocking: a FIFO planted at the name must not hold the opening thread.
    const int opened = ::openat(m_fd, file.constData(),
                                O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0)
        return errno;
    // The checks run on the opened descriptor, not the name, so what is checked is exactly what
    // will be written to.
    struct stat info {};
    int error = 0;
    if (::fstat(opened, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (info.st_nlink != 1)
        error = EMLINK;
    // O_NONBLOCK is cleared once the file is known to be a plain file, so later writes block as
    // usual.
    if (error == 0 && ::fcntl(opened, F_SETFL, O_WRONLY | O_APPEND) != 0)
        error = errno;
    if (error != 0) {
        ::close(opened);
        return error;
    }
    fd = opened;
    return 0;
}

int OpenedFolder::replaceFile(const QString &name, const QByteArray &bytes) const {
    const QByteArray file = singleName(name);
    if (file.isEmpty())
        return EINVAL;
    // Hidden, and never a name a download is given (those never start with a dot).
    QByteArray temporary;
    int fd = -1;
    // Up to TemporaryAttempts random names are tried. Only EEXIST moves on to another name, any
    // other error returns at once, and ten taken names give EEXIST.
    for (int attempt = 0; attempt < TemporaryAttempts && fd < 0; ++attempt) {
        const quint32 random = QRandomGenerator::global()->generate();
        // Name "a.lrc" gives ".a.lrc." followed by the random number in base 36.
        temporary = '.' + file + '.' + QByteArray::number(random, 36);
        fd = ::openat(m_fd, temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    int error = writeAndClose(fd, bytes, true);
    // renameat replaces the name in one step, so a reader sees either the old bytes or all of the
    // new ones.
    if (error == 0 && ::renameat(m_fd, temporary.constData(), m_fd, file.constData()) != 0)
        error = errno;
    // On a failed write or rename the temporary file is removed and the target is left as it was.
    if (error != 0)
        ::unlinkat(m_fd, temporary.constData(), 0);
    return error;
}

} // namespace quavrel
