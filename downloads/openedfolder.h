// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>

namespace quavrel {

// A folder held open by its descriptor, for writing into it without ever following a
// symbolic link at a name written: anyone who can write to the download folder can plant
// one, and a write through it lands wherever it points. Names are single names in the
// folder ("." and ".." and names with a slash are refused with EINVAL). Results are 0 or an
// errno value; EEXIST says a name is taken, by a file, a folder or a link, dangling or not.
class OpenedFolder {
public:
    enum class Missing { Fail, Make };

    // Opens `path`, links on the way followed: the download folder is the user's choice, and
    // may itself be a link (~/Downloads to another disk).
    static OpenedFolder open(const QString &path);

    OpenedFolder() = default;
    ~OpenedFolder();
    OpenedFolder(OpenedFolder &&other) noexcept;
    OpenedFolder &operator=(OpenedFolder &&other) noexcept;

    bool isOpen() const { return m_fd >= 0; }
    // Why it could not be opened; 0 when open.
    int error() const { return m_error; }

    // The folder `name` in this one, made first when `missing` says so. A link at `name` is
    // refused, as is anything else that is not a folder.
    OpenedFolder subfolder(const QString &name, Missing missing) const;
    // Gives the file `from` here the name `to` in `folder`, unless the name is taken there.
    // Where a file system cannot rename without replacing, a second name is made and the
    // first removed; the file is never copied.
    int renameWithoutReplacing(const QString &from, const OpenedFolder &folder,
                               const QString &to) const;
    // A new file `name` holding `bytes`, unless the name is taken. A failed write leaves
    // nothing behind.
    int createFile(const QString &name, const QByteArray &bytes) const;
    // Writes `name` anew: a new file renamed over it, which replaces whatever is there, a
    // link itself rather than what it points at. Only for a name the program wrote itself.
    int replaceFile(const QString &name, const QByteArray &bytes) const;
    // Opens the file `name` to write on at its end, into `fd` (the caller's to close). Only a
    // plain file with one name is taken: a link, a folder, a device or a second name of a
    // file elsewhere (a hard link) is refused with ELOOP, EISDIR, EINVAL or EMLINK.
    int openToAppend(const QString &name, int &fd) const;

private:
    OpenedFolder(int fd, int error)
        : m_fd(fd)
        , m_error(error) {}

    int m_fd = -1;
    int m_error = EBADF;
};

} // namespace quavrel
