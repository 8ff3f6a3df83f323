// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/fileplacer.h"

#include "downloads/download.h"
#include "downloads/downloadname.h"
#include "downloads/openedfolder.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>

namespace quavrel {

namespace {

// A rename may lose a race with another program creating the same name.
constexpr int RenameAttempts = 20;

// "Song.mp3" gives "Song.lrc": never longer than the song's name, whose extension is at least
// as long.
QString lyricsFileName(const QString &songFileName) {
    const qsizetype dot = songFileName.lastIndexOf(u'.');
    return (dot > 0 ? songFileName.left(dot) : songFileName) + QStringLiteral(".lrc");
}

bool existsOnDisk(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

FilePlacer::FilePlacer(const QList<Download *> &downloads, QObject *parent)
    : QObject(parent)
    , m_downloads(downloads) {}

bool FilePlacer::nameTaken(const QString &folder, const QString &name,
                           const Download *except) const {
    if (existsOnDisk(QDir(folder).filePath(name)))
        return true;
    for (const Download *other : m_downloads) {
        if (other == except || !other->isUnfinished() || other->folder() != folder)
            continue;
        if (other->fileName() == name || other->partName() == name ||
            other->partName() + EngineSuffix == name)
            return true;
    }
    return false;
}

QString FilePlacer::freeFileName(const QString &folder, const QString &suggested,
                                 const Download *except) const {
    return freeDownloadName(cleanDownloadName(suggested), [&](const QString &name) {
        return nameTaken(folder, name, except);
    });
}

QString FilePlacer::freePartName(const QString &folder, const QString &fileName,
                                 const Download *except) const {
    return freeDownloadName(fileName + PartSuffix, [&](const QString &name) {
        return nameTaken(folder, name, except) || nameTaken(folder, name + EngineSuffix, except);
    });
}

void FilePlacer::removePartial(const QString &path) {
    if (!QFile::remove(path) && existsOnDisk(path) && !m_leftovers.contains(path))
        m_leftovers.append(path);
}

void FilePlacer::removeLeftovers() {
    const QStringList leftovers = std::exchange(m_leftovers, {});
    for (const QString &path : leftovers)
        removePartial(path);
}

void FilePlacer::complete(Download *download, qint64 received) {
    // Whatever the engine's attempts made of it, only the whole file gets the final name.
    if (download->lengthChanged(received)) {
        emit failed(download, utf8(ui::FileChanged));
        return;
    }
    const QFileInfo part(download->partPath());
    if (!part.isFile() || part.size() != received) {
        emit failed(download, utf8(ui::FileIncomplete));
        return;
    }
    // A song is what a service pointed at, which may be an error page: it is judged first.
    if (m_checker && download->source()) {
        check(download);
        return;
    }
    place(download);
}

// Off the window thread, which never waits on the disk. A cancel, a retry or the manager's
// end meanwhile drops the watcher, and with it the verdict; the file is gone by then.
void FilePlacer::check(Download *download) {
    auto *watcher = new QFutureWatcher<FileVerdict>(download);
    download->setChecking(true, watcher);
    connect(watcher, &QFutureWatcherBase::finished, watcher,
            [self = QPointer(this), target = QPointer(download), watcher] {
                watcher->deleteLater();
                if (!self || !target || !target->isCheckedBy(watcher))
                    return;
                target->checkAnswered();
                if (!target->isUnfinished())
                    return;
                const FileVerdict verdict = watcher->result();
                if (!verdict.accepted) {
                    target->setJudgement(verdict.quality, {}, {}, false, {});
                    target->setLowerRateMayHelp(verdict.lowerRateMayHelp);
                    emit self->failed(target, verdict.refusal);
                    return;
                }
                target->setJudgement(verdict.quality, verdict.warning, verdict.tags,
                                     verdict.replacesOld, verdict.oldKeptBecause);
                target->setSound(verdict.sound);
                if (!verdict.fileName.isEmpty())
                    target->setFileName(cleanDownloadName(verdict.fileName));
                // A server's name says nothing of what the file is ("x.html", "song.exe").
                if (!verdict.extension.isEmpty())
                    target->setFileName(withExtension(target->fileName(), verdict.extension));
                self->place(target, verdict.subfolder, verdict.lyricsFile);
            });
    watcher->setFuture(
        QtConcurrent::run([checker = m_checker, path = download->partPath(),
                           song = download->song()] { return checker(path, song); }));
}

// Gives the whole file its final name, never replacing another file nor saving through a
// link planted at the name: in its own folder, or in `subfolder` of it, which is one cleaned
// name. A link where that folder would be fails the song rather than be followed.
void FilePlacer::place(Download *download, const QString &subfolder, const QByteArray &lyricsFile) {
    const OpenedFolder downloadFolder = OpenedFolder::open(download->folder());
    OpenedFolder albumFolder;
    const OpenedFolder *target = &downloadFolder;
    QString folder = download->folder();
    if (!subfolder.isEmpty()) {
        const QString name = cleanDownloadName(subfolder);
        albumFolder = downloadFolder.subfolder(name, OpenedFolder::Missing::Make);
        if (!albumFolder.isOpen()) {
            emit failed(download, utf8(ui::FolderNotCreated));
            return;
        }
        folder = QDir(folder).filePath(name);
        target = &albumFolder;
    }
    const auto taken = [&](const QString &name) { return nameTaken(folder, name, download); };
    for (int attempt = 0; attempt < RenameAttempts; ++attempt) {
        const QString fileName = freeDownloadName(download->fileName(), taken);
        const int error =
            downloadFolder.renameWithoutReplacing(download->partName(), *target, fileName);
        if (error == 0) {
            // A few hundred kilobytes at most, written like the rename beside it.
            if (!lyricsFile.isEmpty())
                target->createFile(lyricsFileName(fileName), lyricsFile);
            download->finishIn(folder, fileName);
            emit placed(download);
            return;
        }
        // Taken since it was looked at, by a file or a link: the next free name, then.
        if (error != EEXIST)
            break;
    }
    emit failed(download, utf8(ui::FileNotSaved));
}

} // namespace quavrel
