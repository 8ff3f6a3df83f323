// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/flowfixture.h"
#include "tests/support/audiofixtures.h"

#include "audio/songtagger.h"
#include "downloads/downloadswindow.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace quavrel;
using namespace Qt::StringLiterals;

namespace {

// These are status lines and content types only; the server fixture supplies the rest of each
// reply along with the body.
const QByteArray Html = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
const QByteArray PlainText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

// The last line starts at 30 seconds, past the end of the two-second test song. Rows expect it to
// be dropped.
const QString Synced = u"[00:00.50]Hello\n[00:01.50]World\n[00:30.00]Past the end"_s;
const QString SyncedZh = u"[00:00.50]你好\n[00:01.50]世界"_s;

// Builds a schema.org CreativeWork holding the lyrics text. inLanguage is added only when a
// language is given.
QJsonObject work(const QString &text, const QString &language = {}) {
    QJsonObject object{{u"@type"_s, u"CreativeWork"_s}, {u"text"_s, text}};
    if (!language.isEmpty())
        object.insert(u"inLanguage"_s, language);
    return object;
}

// Song 7's page: "夜曲" by A, with `fields` (its lyrics) on its MusicRecording.
QByteArray songPage(const QJsonObject &fields) {
    QJsonObject recording{{u"@context"_s, u"https://schema.org"_s},
                          {u"@type"_s, u"MusicRecording"_s},
                          {u"name"_s, u"夜曲"_s},
                          {u"byArtist"_s, QJsonObject{{u"name"_s, u"A"_s}}}};
    // The row's fields are merged into the recording and override any key of the same name.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        recording.insert(it.key(), it.value());
    // The recording goes into the page as one compact JSON-LD script, where the song flow reads
    // the title, artist and lyrics from.
    return R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>page</title>
<script type="application/ld+json">)" +
           QJsonDocument(recording).toJson(QJsonDocument::Compact) +
           "</script></head><body>song</body></html>";
}

// A two-second MP3, with lyrics of its own when given.
QByteArray mp3With(const QString &lyrics, QString *error) {
    const QByteArray tone = test::mp3Tone(320, 2, error);
    // With no lyrics of its own, or if the tone failed to build, the bare tone is returned and
    // nothing is tagged.
    if (lyrics.isEmpty() || tone.isEmpty())
        return tone;
    // The temporary folder exists only inside this helper. The tagged bytes are read back before
    // it is removed on return.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"own.mp3"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(tone) != tone.size())
        return {};
    file.close();
    // Only lyrics are passed. If the tagger reports none added, the result is empty and the test
    // stops.
    if (!writeMissingTags(path, {}, {}, lyrics).lyricsAdded)
        return {};
    return test::fileBytes(path);
}

} // namespace

class TestSongLyrics : public QObject {
    Q_OBJECT

private slots:
    void lyricsWithTheSong_data();
    void lyricsWithTheSong();
};

void TestSongLyrics::lyricsWithTheSong_data() {
    QTest::addColumn<QJsonObject>("page"); // the recording's lyrics fields
    QTest::addColumn<bool>("translation"); // the setting
    QTest::addColumn<QString>("own");      // the file's own lyrics
    QTest::addColumn<QString>("embedded"); // what the file holds after
    QTest::addColumn<QString>("absent");   // what it must not hold
    QTest::addColumn<QString>("lrc");      // the .lrc beside it; empty for none

    const QString original = u"[00:00.50]Hello\n[00:01.50]World\n"_s;
    // Each translated line follows its original line under the same timestamp.
    const QString both = u"[00:00.50]Hello\n[00:00.50]你好\n[00:01.50]World\n[00:01.50]世界\n"_s;
    // The recording's language is "en", so the English work is taken as the lyrics and the Chinese
    // one as their translation, even though the Chinese work is listed first.
    const QJsonObject translated{
        {u"inLanguage"_s, u"en"_s},
        {u"lyrics"_s, QJsonArray{work(SyncedZh, u"zh"_s), work(Synced, u"en"_s)}}};
    // Plain lyrics carry no timestamps, so they go into the tags and no .lrc is written.
    QTest::newRow("plain: embedded alone")
        << QJsonObject{{u"lyrics"_s, work(u"Hello\nWorld"_s)}} << false << QString()
        << u"Hello\nWorld"_s << u"[00:"_s << QString();
    // Lyrics are also found on the work the recording is of. Here the .lrc and the tag hold the
    // same two lines.
    QTest::newRow("synced: embedded and beside, without the line past the end")
        << QJsonObject{{u"recordingOf"_s, QJsonObject{{u"lyrics"_s, work(Synced)}}}} << false
        << QString() << original << u"Past the end"_s << original;
    QTest::newRow("synced with its translation")
        << translated << true << QString() << both << u"Past the end"_s << both;
    QTest::newRow("the translation left out by the setting")
        << translated << false << QString() << original << u"你好"_s << original;
    // Lyrics already in the file win. The page's lyrics are neither embedded nor written beside
    // the file.
    QTest::newRow("the file's own lyrics stay, and nothing beside")
        << QJsonObject{{u"lyrics"_s, work(Synced)}} << false << u"Own words"_s << u"Own words"_s
        << u"Hello"_s << QString();
    QJsonObject onlyTranslation = work(SyncedZh, u"zh"_s);
    // Marked as the translation of a work, it is not used when the page offers no original beside
    // it.
    onlyTranslation.insert(u"translationOfWork"_s, QJsonObject{{u"name"_s, u"夜曲"_s}});
    QTest::newRow("a translation alone is no lyrics")
        << QJsonObject{{u"lyrics"_s, onlyTranslation}} << true << QString() << QString()
        << u"你好"_s << QString();
}

// A song saved from its page takes the page's lyrics into its tags, and its time-synced ones
// beside it as "<its name>.lrc", as the setting chooses.
void TestSongLyrics::lyricsWithTheSong() {
    QFETCH(QJsonObject, page);
    QFETCH(bool, translation);
    QFETCH(QString, own);
    QFETCH(QString, embedded);
    QFETCH(QString, absent);
    QFETCH(QString, lrc);

    QString error;
    const QByteArray song = mp3With(own, &error);
    QVERIFY2(!song.isEmpty(), qPrintable(error));
    FlowFixture f;
    // The setting is applied before the save starts, so the run sees it.
    f.downloads()->setLyricsTranslation(translation);
    f.server.setReply("/song/7", {Html, songPage(page)});
    // The song page leads to a source query at rate 320, whose plain-text reply is the file's
    // address. That address then serves the MP3.
    const QByteArray query = "id=7&action=getSongURL&rate=320";
    f.server.setReply("/bdmusic?" + query, {PlainText, f.server.url("/file/7.mp3")});
    f.server.setReply("/file/7.mp3", {"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n", song});
    DownloadsWindow *window = saveFromItsPage(f);
    QVERIFY(window->downloadAt(0) && !window->downloadAt(0)->isUnfinished());
    QCOMPARE(window->downloadAt(0)->state(), Download::State::Completed);

    const QDir folder(f.folder.path());
    // The saved name is "<artist> - <title>". The sort matches the order the folder listing is
    // compared in.
    QStringList names{u"A - 夜曲.mp3"_s};
    if (!lrc.isEmpty())
        names << u"A - 夜曲.lrc"_s;
    names.sort();
    // The folder holds exactly the song and, only when expected, its .lrc.
    QCOMPARE(test::folderEntries(f.folder.path()), names);
    const QByteArray saved = test::fileBytes(folder.filePath(u"A - 夜曲.mp3"_s));
    QVERIFY(saved.contains(embedded.toUtf8()));
    QVERIFY(!saved.contains(absent.toUtf8()));
    if (!lrc.isEmpty())
        QCOMPARE(QString::fromUtf8(test::fileBytes(folder.filePath(u"A - 夜曲.lrc"_s))), lrc);
}

QTEST_MAIN(TestSongLyrics)
#include "tst_songlyrics.moc"
