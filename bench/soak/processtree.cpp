// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/soak/processtree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>

namespace {

// Gives an empty array when the file cannot be opened, which callers read as a process that has
// gone or a field that is absent.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the children file of every thread under /proc/<pid>/task, since each lists only the
// children that thread started; entries are space-separated pids, and the trailing newline is
// trimmed away.
QList<qint64> children(qint64 pid) {
    QList<qint64> found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QByteArray &child :
             readAll(tasks + '/' + task + QStringLiteral("/children")).split(' '))
            if (!child.trimmed().isEmpty())
                found << child.trimmed().toLongLong();
    }
    return found;
}

// The value in kB of the line starting with `key` ("VmRSS:"), 0 when there is none.
qint64 kibField(const QByteArray &text, const QByteArray &key) {
    // For "VmRSS:    123456 kB" the text after the key trims to "123456 kB", whose first
    // space-separated word gives 123456.
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

bool isEngineProcess(qint64 pid) {
    // The exe link can be unreadable, for instance for another user's process or one that has
    // exited; then the command name is checked instead.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName() == QLatin1String("QtWebEngineProcess");
    // The name the kernel keeps is cut to 15 bytes.
    return readAll(QStringLiteral("/proc/%1/comm").arg(pid)).startsWith("QtWebEngineProc");
}

} // namespace

// Walks the tree breadth first; an excluded pid is skipped before its children are read, so
// nothing below it is reached.
ProcessTree readProcessTree(qint64 root, const QList<qint64> &excluded) {
    ProcessTree tree;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeFirst();
        if (excluded.contains(pid))
            continue;
        const QByteArray status = readAll(QStringLiteral("/proc/%1/status").arg(pid));
        // Only processes whose status could be read are counted and summed, so one that exits
        // mid-walk adds nothing.
        if (status.isEmpty())
            continue; // gone meanwhile
        ++tree.processes;
        tree.rssKiB += kibField(status, "VmRSS:");
        tree.pssKiB += kibField(readAll(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)), "Pss:");
        // The root is never counted as an engine helper, whatever its executable.
        if (pid != root && isEngineProcess(pid))
            ++tree.engineProcesses;
        pending << children(pid);
    }
    return tree;
}

qint64 residentKiB(qint64 pid) {
    return kibField(readAll(QStringLiteral("/proc/%1/status").arg(pid)), "VmRSS:");
}

int openDescriptors(qint64 pid) {
    // Sockets and pipes are links to nowhere; count every entry, whatever it names.
    std::error_code error;
    int count = 0;
    // With an error code the iterator does not throw: a process that is gone, or an unreadable fd
    // directory, gives 0.
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error))
        ++count;
    return count;
}
