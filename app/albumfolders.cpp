// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/albumfolders.h"

#include "downloads/downloadname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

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

// QSaveFile replaces the file it writes: only ever one this program chose and wrote.
void writePlaylist(const QString &path, const QByteArray &text) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}

// Never over a cover.jpg that is there already, the user's or an earlier run's.
bool writeNewCover(const QString &path, const QByteArray &jpeg) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true; // there already: nothing more to do for it
    if (file.write(jpeg) != jpeg.size()) {
        file.close();
        file.remove();
        return false;
    }
    return true;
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
    if (album.playlistName.isEmpty()) {
        const QDir dir(folder);
        album.playlistName = freeDownloadName(
            cleanDownloadName(dir.dirName() + QStringLiteral(".m3u8")), [&](const QString &name) {
                const QFileInfo info(dir.filePath(name));
                return info.exists() || info.isSymLink();
            });
    }
    const QString playlist = QDir(folder).filePath(album.playlistName);
    const QByteArray text = playlistText(album.songs);
    m_writer.start([playlist, text] { writePlaylist(playlist, text); });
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
    const QString path = QDir(folder).filePath(QStringLiteral("cover.jpg"));
    m_writer.start([path, image] { writeNewCover(path, image); });
}

} // namespace quavrel
