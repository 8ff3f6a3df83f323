// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/testhelpers.h"

#include "app/albumfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quavrel;

namespace {

const QString AlbumName = QStringLiteral("Artist - Album");
const QByteArray CoverBytes = "the cover's bytes";
const QByteArray UserBytes = "the user's own file";

// Every name in `folder`, links and folders too, sorted.
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestAlbumFolders : public QObject {
    Q_OBJECT
private slots:
    void linkAtAName_data();
    void linkAtAName();
};

void TestAlbumFolders::linkAtAName_data() {
    QTest::addColumn<QString>("name");        // where the link is planted, in the download folder
    QTest::addColumn<bool>("dangling");       // else it points at a file or folder of the user's
    QTest::addColumn<bool>("afterFirst");     // planted once the first song's writes are done
    QTest::addColumn<QStringList>("inAlbum"); // what the album's folder holds at the end
    QTest::addColumn<QString>("playlist");    // the playlist's name at the end, if there is one

    const QString playlist = AlbumName + "/" + AlbumName + ".m3u8";
    const QString cover = AlbumName + "/cover.jpg";
    const QString free = AlbumName + " (1).m3u8";
    const QStringList ours = {AlbumName + ".m3u8", "cover.jpg"};
    // The playlist's name is ours once written: the link there is replaced, not followed.
    QTest::newRow("playlist, after its first write, to a file")
        << playlist << false << true << ours << AlbumName + ".m3u8";
    QTest::newRow("playlist, after its first write, dangling")
        << playlist << true << true << ours << AlbumName + ".m3u8";
    QTest::newRow("playlist, before its first write, to a file")
        << playlist << false << false << QStringList{free, AlbumName + ".m3u8", "cover.jpg"}
        << free;
    QTest::newRow("playlist, before its first write, dangling")
        << playlist << true << false << QStringList{free, AlbumName + ".m3u8", "cover.jpg"} << free;
    QTest::newRow("cover, to a file") << cover << false << false << ours << AlbumName + ".m3u8";
    QTest::newRow("cover, dangling") << cover << true << false << ours << AlbumName + ".m3u8";
    // Listed through the link: what reached the folder it points at.
    QTest::newRow("album folder, to a folder")
        << AlbumName << false << false << QStringList{} << QString();
    QTest::newRow("album folder, dangling")
        << AlbumName << true << false << QStringList{} << QString();
}

// A link planted in the download folder by someone else is never written through: not at
// the playlist's name, the cover's or the album folder's.
void TestAlbumFolders::linkAtAName() {
    QFETCH(QString, name);
    QFETCH(bool, dangling);
    QFETCH(bool, afterFirst);
    QFETCH(QStringList, inAlbum);
    QFETCH(QString, playlist);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir top(root.path());
    const bool folderLink = name == AlbumName;
    QVERIFY(top.mkpath(folderLink ? "Downloads" : "Downloads/" + AlbumName));
    QVERIFY(top.mkpath("home/music"));
    QFile userFile(top.filePath("home/.bashrc"));
    QVERIFY(userFile.open(QIODevice::WriteOnly) && userFile.write(UserBytes) == UserBytes.size());
    userFile.close();
    const QString target = top.filePath(dangling     ? "home/gone"
                                        : folderLink ? "home/music"
                                                     : "home/.bashrc");
    const QString link = top.filePath("Downloads/" + name);
    const auto plant = [&] {
        QFile::remove(link);
        return QFile::link(target, link);
    };

    const QString album = top.filePath("Downloads/" + AlbumName);
    auto cover = std::make_shared<LateBytes>();
    cover->set(CoverBytes);
    AlbumFolders albums;
    if (!afterFirst)
        QVERIFY(plant());
    albums.songSaved(album, 2, "two.wav", cover);
    albums.waitForWrites();
    if (afterFirst)
        QVERIFY(plant());
    albums.songSaved(album, 1, "one.wav", cover);
    albums.waitForWrites();

    if (dangling)
        QVERIFY(!QFileInfo::exists(target));
    else if (folderLink)
        QCOMPARE(entries(target), QStringList());
    else
        QCOMPARE(test::fileBytes(target), UserBytes);
    QCOMPARE(entries(album), inAlbum);
    // A link the program did not write stays as it was.
    QCOMPARE(QFileInfo(link).isSymLink(), !afterFirst);
    if (!afterFirst)
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    if (!playlist.isEmpty()) {
        QVERIFY(!QFileInfo(album + "/" + playlist).isSymLink());
        QCOMPARE(test::fileBytes(album + "/" + playlist), "#EXTM3U\none.wav\ntwo.wav\n");
    }
    const QString coverFile = album + "/cover.jpg";
    if (inAlbum.contains("cover.jpg") && coverFile != link)
        QCOMPARE(test::fileBytes(coverFile), CoverBytes);
}

QTEST_GUILESS_MAIN(TestAlbumFolders)
#include "tst_albumfolders.moc"
