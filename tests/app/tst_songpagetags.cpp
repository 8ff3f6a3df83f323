// SPDX-License-Identifier: GPL-3.0-or-later
// What the page a song was saved from says of its place on its album, as its tags carry it.

#include "app/songpagetags.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quavrel;
using namespace Qt::StringLiterals;

namespace {

const QString AlbumPage = u"https://music.example/album/3"_s;

QByteArray report(const QString &jsonLd) {
    const QJsonObject object{{u"jsonld"_s, QJsonArray{jsonLd}},
                             {u"meta"_s, QJsonArray()},
                             {u"title"_s, QString()},
                             {u"url"_s, AlbumPage}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Two discs: A1, A2 (at 12) on the first, B1 on the second.
const QString TwoDiscs = uR"({"@type": "MusicAlbum", "name": "Box", "track": [
      {"@type": "ItemList", "itemListElement": [
        {"name": "A1", "url": "/s/1"}, {"name": "A2", "url": "/s/2", "position": 12}]},
      {"@type": "ItemList", "itemListElement": [{"name": "B1", "url": "/s/3"}]}]})"_s;

} // namespace

class TestSongPageTags : public QObject {
    Q_OBJECT

private slots:
    void placeInTags_data() {
        QTest::addColumn<QString>("jsonLd");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("song");
        QTest::addColumn<QList<int>>("place"); // track, its total, disc, its total

        QTest::newRow("first disc") << TwoDiscs << true << u"/s/1"_s << QList<int>{1, 12, 1, 2};
        QTest::newRow("second disc") << TwoDiscs << true << u"/s/3"_s << QList<int>{1, 1, 2, 2};
        QTest::newRow("one disc, unnumbered")
            << uR"({"@type": "MusicAlbum", "name": "One", "track": [
                   {"name": "T1", "url": "/s/1"}, {"name": "T2", "url": "/s/2"}]})"_s
            << true << u"/s/2"_s << QList<int>{2, 2, 0, 0};
        // A playlist's order is no album's.
        QTest::newRow("a playlist") << uR"({"@type": "MusicPlaylist", "track": [
                   {"name": "P1", "url": "/s/1", "discNumber": 2}]})"_s
                                    << true << u"/s/1"_s << QList<int>{0, 0, 0, 0};
        QTest::newRow("a song's own page") << uR"({"@type": "MusicRecording", "name": "Solo"})"_s
                                           << false << QString() << QList<int>{0, 0, 0, 0};
    }

    void placeInTags() {
        QFETCH(QString, jsonLd);
        QFETCH(bool, listed);
        QFETCH(QString, song);
        QFETCH(QList<int>, place);
        SongFacts facts;
        facts.listed = listed;
        facts.songPage = QUrl(u"https://music.example"_s + song);
        const SongPage page = songPage(facts, readPageMetadata(report(jsonLd)));
        QCOMPARE((QList<int>{page.tags.track, page.tags.trackTotal, page.tags.disc,
                             page.tags.discTotal}),
                 place);
        // The same numbers the file's name is made from.
        QCOMPARE(page.tags.trackTotal, page.onPage.trackTotal);
        QCOMPARE(page.tags.disc, page.onPage.disc);
    }
};

QTEST_GUILESS_MAIN(TestSongPageTags)
#include "tst_songpagetags.moc"
