// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel::test {

// A folder nobody may write into while this lives, root included: the immutable attribute
// where the file system and our rights allow it, else (not as root) its permission bits.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // False where neither way works: the folder is still writable.
    bool holds() const { return m_holds; }

private:
    QString m_folder;
    bool m_immutable = false;
    bool m_holds = false;
};

// A small tmpfs mounted over `folder` while this lives, for a disk that fills up. Needs root.
class SmallDisk {
public:
    SmallDisk(const QString &folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace quavrel::test
