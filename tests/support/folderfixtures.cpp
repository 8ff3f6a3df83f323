// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/folderfixtures.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavrel::test {

namespace {

// The directory is opened read-only only to get a descriptor for the ioctls. The current flags are
// read first so that only the immutable bit changes. Returns false if the open or either ioctl
// fails.
bool setImmutable(const QString &folder, bool on) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Writability is tested by really creating a file, because permission bits alone do not stop root.
bool writable(const QString &folder) {
    QFile probe(QDir(folder).filePath(QStringLiteral(".write-probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.remove();
    return true;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString &folder)
    : m_folder(folder) {
    m_immutable = setImmutable(folder, true);
    // The 0555 mode is used only when the immutable attribute could not be set.
    if (!m_immutable)
        ::chmod(QFile::encodeName(folder).constData(), 0555);
    // m_holds is measured after the change, not assumed from which method was used.
    m_holds = !writable(folder);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (m_immutable)
        setImmutable(m_folder, false);
    ::chmod(QFile::encodeName(m_folder).constData(), 0755);
}

SmallDisk::SmallDisk(const QString &folder, qint64 bytes)
    : m_folder(folder) {
    const QByteArray options = "size=" + QByteArray::number(bytes);
    // The size option is in bytes. Without the right to mount, the call fails and m_mounted stays
    // false.
    m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                        options.constData()) == 0;
}

SmallDisk::~SmallDisk() {
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

} // namespace quavrel::test
