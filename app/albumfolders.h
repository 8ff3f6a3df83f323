// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/latebytes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>

namespace quavrel {

// The folders albums are saved in: as each song of one is saved, its playlist is written
// anew in the page's order ("<folder name>.m3u8", names relative to the folder), and its
// cover as cover.jpg once the image is there. Neither replaces a file it did not write:
// a playlist takes a free name the first time, and an existing cover.jpg is left alone.
// Nothing is written through a link, at the album folder's name or at a file's.
// The writing is done on a thread of its own, one write at a time.
class AlbumFolders : public QObject {
    Q_OBJECT
public:
    explicit AlbumFolders(QObject *parent = nullptr);
    ~AlbumFolders() override;

    // The song saved as `fileName` in `folder`, at `place` among its page's songs.
    void songSaved(const QString &folder, int place, const QString &fileName,
                   const std::shared_ptr<const LateBytes> &cover);
    // Writes the covers that have arrived since their albums' songs were saved.
    void coversArrived();
    // Waits for the writes under way; for tests.
    void waitForWrites();

private:
    struct Album {
        // Chosen by the first write that succeeds, then ours to rewrite; the writer's alone.
        std::shared_ptr<QString> playlistName = std::make_shared<QString>();
        QList<std::pair<int, QString>> songs; // place, file name
        std::shared_ptr<const LateBytes> cover;
        bool coverDone = false;
    };

    void writeCover(const QString &folder, Album &album);

    QHash<QString, Album> m_albums; // by folder
    QThreadPool m_writer;
};

} // namespace quavrel
