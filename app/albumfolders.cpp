// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/albumfolders.h"

#include "downloads/downloadname.h"
#include "downloads/openedfolder.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace quavrel {

namespace {

QByteArray playlistText(QList<std::pair<int, QString>> songs) {
    std::stable_sort(songs.begin(), songs.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray text = "#EXTM3U\n";
    for (const auto &song : songs)
        text += song.second.toUtf8() + '\n';
    return text;
}

// The album's folder in the download folder, never a link planted at its name.
OpenedFolder openAlbumFolder(const QString &folder) {
    const QFileInfo info(folder);
    return OpenedFolder::open(info.path()).subfolder(info.fileName(), OpenedFolder::Missing::Fail);
}

// The first write takes a free name: creating the file is what tells, so that nothing can
// take the name between a look and the write. From then on each write replaces the file.
void writePlaylist(const QString &folder, QString &name, const QByteArray &text) {
    const OpenedFolder album = openAlbumFolder(folder);
    if (!name.isEmpty()) {
        album.replaceFile(name, text);
        return;
    }
    int error = 0;
    const QString chosen =
        freeDownloadName(cleanDownloadName(QFileInfo(folder).fileName() + QStringLiteral(".m3u8")),
                         [&](const QString &candidate) {
                             error = album.createFile(candidate, text);
                             return error == EEXIST;
                         });
    if (error == 0)
        name = chosen;
}

// Never over a cover.jpg that is there already, the user's or an earlier run's.
void writeNewCover(const QString &folder, const QByteArray &jpeg) {
    openAlbumFolder(folder).createFile(QStringLiteral("cover.jpg"), jpeg);
}

} // namespace

AlbumFolders::AlbumFolders(QObject *parent)
    : QObject(parent) {
    m_writer.setMaxThreadCount(1);
}

AlbumFolders::~AlbumFolders() {
    m_writer.waitForDone();
}

void AlbumFolders::waitForWrites() {
    m_writer.waitForDone();
}

void AlbumFolders::songSaved(const QString &folder, int place, const QString &fileName,
                             const std::shared_ptr<const LateBytes> &cover) {
    Album &album = m_albums[folder];
    album.songs.append({place, fileName});
    const QByteArray text = playlistText(album.songs);
    m_writer.start(
        [folder, name = album.playlistName, text] { writePlaylist(folder, *name, text); });
    if (!album.cover)
        album.cover = cover;
    writeCover(folder, album);
}

void AlbumFolders::coversArrived() {
    for (auto album = m_albums.begin(); album != m_albums.end(); ++album)
        writeCover(album.key(), *album);
}

// The cover may arrive after the album's songs: it is written whenever it is there first.
void AlbumFolders::writeCover(const QString &folder, Album &album) {
    if (album.coverDone || !album.cover)
        return;
    const QByteArray image = album.cover->bytes();
    if (image.isEmpty())
        return;
    album.coverDone = true;
    m_writer.start([folder, image] { writeNewCover(folder, image); });
}

} // namespace quavrel
