// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/fileverdict.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace quavrel {

class Download;

// The files of the downloads in one manager: picks free names for them, final and partial,
// never the name of a file or of another running download; has a whole file judged by the
// file checker and gives it its final name; removes partial files.
class FilePlacer : public QObject {
    Q_OBJECT

public:
    // `downloads` are the manager's, whose names are taken while they run.
    explicit FilePlacer(const QList<Download *> &downloads, QObject *parent = nullptr);

    // Without a checker a song's file is named as soon as it is whole, as any other.
    void setFileChecker(FileChecker checker) { m_checker = std::move(checker); }

    // A free final name in `folder` for what the server suggested.
    QString freeFileName(const QString &folder, const QString &suggested,
                         const Download *except = nullptr) const;
    // A free partial name in `folder` for `fileName`, and the engine's beside it.
    QString freePartName(const QString &folder, const QString &fileName,
                         const Download *except = nullptr) const;

    // The transfer is whole, `received` bytes long: the file is checked, when a song, and
    // placed; placed() or failed() follows, at once or later.
    void complete(Download *download, qint64 received);
    // Removes a partial file, or keeps its name to try again by removeLeftovers().
    void removePartial(const QString &path);
    // Partial files that could not be removed before (a folder that had turned read-only).
    void removeLeftovers();

signals:
    void placed(quavrel::Download *download);
    void failed(quavrel::Download *download, const QString &reason);

private:
    bool nameTaken(const QString &folder, const QString &name, const Download *except) const;
    void check(Download *download);
    void place(Download *download, const QString &subfolder = {},
               const QByteArray &lyricsFile = {});

    const QList<Download *> &m_downloads;
    FileChecker m_checker;
    QStringList m_leftovers;
};

} // namespace quavrel
