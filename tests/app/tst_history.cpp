// SPDX-License-Identifier: GPL-3.0-or-later
// What the program remembers across two starts, with the real library file, the real
// browser and local servers: the downloads window's history, an interrupted download and
// its retry, the batch window's skipping and upgrading, and a library that is damaged or
// cannot be written.
#include "tests/app/flowfixture.h"
#include "tests/support/audiofixtures.h"
#include "tests/support/folderfixtures.h"
#include "tests/support/ownhome.h"

#include "album/batchwindow.h"
#include "album/songbatches.h"
#include "app/downloadhistory.h"
#include "app/libraryrecorder.h"
#include "downloads/downloadrow.h"
#include "downloads/downloadswindow.h"
#include "library/downloadlibrary.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace quavrel;

namespace {

const QByteArray PlainText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

QByteArray query(const QByteArray &id, const QByteArray &rate) {
    return "/bdmusic?id=" + id + "&action=getSongURL&rate=" + rate;
}

// The service answers `id` at `rate` with `body`, named by the two and `suffix`; `held` keeps
// the file's rest back after its first bytes.
void serveFile(FlowFixture &f, const QByteArray &id, const QByteArray &rate, const QByteArray &body,
               const QByteArray &suffix, bool held = false) {
    const QByteArray name = id + "-" + rate + "." + suffix;
    LocalServer::Reply file{"HTTP/1.1 200 OK\r\nContent-Type: audio/" + suffix +
                                "\r\nContent-Disposition: attachment; filename=\"" + name +
                                "\"\r\n",
                            body};
    file.stallAfter = held ? 1000 : -1;
    f.server.setReply("/file/" + name, file);
    f.server.setReply(query(id, rate), {PlainText, f.server.url("/file/" + name)});
}

// A made-up WAV of its own for each song.
void serveSong(FlowFixture &f, const QByteArray &id, const QByteArray &rate, bool held = false) {
    serveFile(f, id, rate, test::songBytes(20000, id.at(0)), "wav", held);
}

bool allEnded(const FlowFixture &f) {
    const QList<Download *> all = f.downloads()->manager()->downloads();
    return std::none_of(all.begin(), all.end(),
                        [](const Download *d) { return d->isUnfinished(); });
}

// The rows of the library, newest first, once every saved file's SHA-256 is in.
QList<DownloadRecord> settledRows(FlowFixture &f) {
    QList<DownloadRecord> rows;
    test::spinUntil([&] {
        rows = f.libraryRows(1000);
        return std::all_of(rows.begin(), rows.end(), [](const DownloadRecord &r) {
            return r.state != DownloadRecord::State::Completed || !r.sha256.isEmpty();
        });
    });
    return rows;
}

QString lineText(const DownloadsWindow *window, int row) {
    return window->list()->model()->index(row, 0).data().toString();
}

void clickButton(DownloadsWindow *window, int row, DownloadRow::Button button) {
    const QRect rect = window->buttonRect(row, button);
    QVERIFY(rect.isValid());
    QTest::mouseClick(window->list()->viewport(), Qt::LeftButton, {}, rect.center());
}

// Saves `ids` at `rate` in a batch and waits until every download has ended.
void saveBatch(FlowFixture &f, const QStringList &ids, int rate) {
    QList<SongLink> songs;
    for (const QString &id : ids)
        songs.append({id.toStdString(), QStringLiteral("song ") + id});
    BatchWindow *window = f.shell.batches()->open(songs);
    window->rateButton(rate)->click();
    window->downloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->runner()->isRunning() && allEnded(f), 20000);
    window->close();
}

QMessageBox *shownMessage() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
public:
    explicit TestHistory(const test::OwnHome &home)
        : m_home(home) {}

private slots:
    void initTestCase();
    void init();
    void rememberedAcrossStarts();
    void interruptedThenRetried();
    void leftoversOnlyOurs_data();
    void leftoversOnlyOurs();
    void leftoverNameInUseKept();
    void skipAndUpgrade_data();
    void skipAndUpgrade();
    void upgradeKeepsTheBetterFile_data();
    void upgradeKeepsTheBetterFile();
    void singleSongSavedBefore();
    void hostileTitlesKept();
    void everyRowReached();
    void damagedLibraryMovedAside();
    void readOnlyDataFolder();

private:
    const test::OwnHome &m_home; // replaced files go to its trash
    QTemporaryDir m_dir;
    QHash<QString, QByteArray> m_audio; // by what it is: "mp3 320", "flac", …
    QString m_library;
    QString m_downloads;
};

// Real songs, whose quality and length the upgrades are judged by.
void TestHistory::initTestCase() {
    QVERIFY(m_home.isValid());
    QString error;
    for (const int kbps : {128, 320}) {
        m_audio.insert(QStringLiteral("mp3 %1").arg(kbps), test::mp3Tone(kbps, 3, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    m_audio.insert(QStringLiteral("flac"), test::flacTone(3, &error));
    m_audio.insert(QStringLiteral("flac of 9 s"), test::flacTone(9, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestHistory::init() {
    // An empty trash for each, which may have been made unusable by the last.
    QDir(m_home.trash()).removeRecursively();
    QFile::remove(m_home.trash());
    m_library = m_dir.filePath(QStringLiteral("data-%1").arg(QTest::currentTestFunction()) +
                               QTest::currentDataTag());
    m_downloads = m_dir.filePath(QStringLiteral("songs-%1").arg(QTest::currentTestFunction()) +
                                 QTest::currentDataTag());
    QVERIFY(QDir().mkpath(m_downloads));
}

// Saved in one run, listed with their files in the next; a file removed since says so.
void TestHistory::rememberedAcrossStarts() {
    {
        FlowFixture f(0, m_library);
        f.downloads()->manager()->setFolder(m_downloads);
        QTRY_VERIFY(f.shell.history()->isLoaded());
        serveSong(f, "1", "flac");
        serveSong(f, "2", "flac");
        saveBatch(f, {"1", "2"}, 0);
        const QList<DownloadRecord> rows = settledRows(f);
        QCOMPARE(rows.size(), 2);
        for (const DownloadRecord &row : rows) {
            QCOMPARE(int(row.state), int(DownloadRecord::State::Completed));
            QCOMPARE(row.rateAsked, QStringLiteral("flac"));
            QVERIFY(row.qualityArrived.startsWith(QStringLiteral("WAV")));
            QCOMPARE(QFileInfo(row.filePath).size(), row.size);
            QCOMPARE(row.title, QStringLiteral("song ") + row.songId);
        }
    }
    QFile::remove(QDir(m_downloads).filePath(QStringLiteral("1-flac.wav")));

    FlowFixture f(0, m_library);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    DownloadsWindow *window = f.downloads()->window();
    window->show();
    QCOMPARE(window->rowCount(), 2);
    QStringList lines{lineText(window, 0), lineText(window, 1)};
    lines.sort();
    QVERIFY2(lines[0].contains(QStringLiteral("song 1")) &&
                 lines[0].contains(QStringLiteral("文件已不存在")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral("song 2")) &&
                 lines[1].contains(QStringLiteral("已完成")),
             qPrintable(lines[1]));
}

// Running when the program ended: "已中断" at the next start, and "重试" asks the service
// again for the same song and rate.
void TestHistory::interruptedThenRetried() {
    {
        FlowFixture f(0, m_library);
        f.downloads()->manager()->setFolder(m_downloads);
        QTRY_VERIFY(f.shell.history()->isLoaded());
        serveSong(f, "5", "320", true);
        BatchWindow *window = f.shell.batches()->open({{"5", QStringLiteral("five")}});
        window->rateButton(1)->click();
        window->downloadButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 1, 20000);
    }
    // The engine, which this process keeps, lets go of the transfer given up.
    test::spinUntil([] { return false; }, 1000);
    QCOMPARE(test::folderEntries(m_downloads), QStringList());

    FlowFixture f(0, m_library);
    f.downloads()->manager()->setFolder(m_downloads);
    serveSong(f, "5", "320");
    QTRY_VERIFY(f.shell.history()->isLoaded());
    DownloadsWindow *window = f.downloads()->window();
    window->show();
    QCOMPARE(window->rowCount(), 1);
    QVERIFY2(lineText(window, 0).contains(QStringLiteral("已中断")),
             qPrintable(lineText(window, 0)));
    clickButton(window, 0, DownloadRow::Retry);
    QTRY_VERIFY_WITH_TIMEOUT(!f.downloads()->manager()->downloads().isEmpty() && allEnded(f),
                             20000);
    QCOMPARE(f.server.requestsFor(query("5", "320")).size(), 1);
    QCOMPARE(test::folderEntries(m_downloads), QStringList{"5-320.wav"});
    const QList<DownloadRecord> rows = settledRows(f);
    QCOMPARE(rows.size(), 1); // the interrupted row made way for the new one
    QCOMPARE(int(rows[0].state), int(DownloadRecord::State::Completed));
}

void TestHistory::leftoversOnlyOurs_data() {
    // Under the songs' folder (%songs%) or in one beside it (%elsewhere%, which is the songs'
    // folder's name and "-elsewhere").
    QTest::addColumn<QString>("part"); // what the library says the partial file was
    QTest::addColumn<QString>("file"); // the file there is
    QTest::addColumn<QString>("link"); // made a symbolic link to `linkTo`, when given
    QTest::addColumn<QString>("linkTo");
    QTest::addColumn<bool>("removed");
    QTest::newRow("ours") << "%songs%/a.flac.part"
                          << "%songs%/a.flac.part"
                          << ""
                          << "" << true;
    QTest::newRow("the engine's, beside ours") << "%songs%/b.flac.part"
                                               << "%songs%/b.flac.part.download"
                                               << ""
                                               << "" << true;
    QTest::newRow("outside the folder") << "%elsewhere%/c.flac.part"
                                        << "%elsewhere%/c.flac.part"
                                        << ""
                                        << "" << false;
    QTest::newRow("climbing out of the folder") << "%songs%/..%songs-name%-elsewhere/d.flac.part"
                                                << "%elsewhere%/d.flac.part"
                                                << ""
                                                << "" << false;
    QTest::newRow("not a partial file's name") << "%songs%/keep.flac"
                                               << "%songs%/keep.flac"
                                               << ""
                                               << "" << false;
    QTest::newRow("a link to a partial file elsewhere") << "%songs%/e.flac.part"
                                                        << "%elsewhere%/e.flac.part"
                                                        << "%songs%/e.flac.part"
                                                        << "%elsewhere%/e.flac.part" << false;
    QTest::newRow("through a linked folder") << "%songs%/sub/f.flac.part"
                                             << "%elsewhere%/f.flac.part"
                                             << "%songs%/sub"
                                             << "%elsewhere%/" << false;
}

// The library is outside input: of what a killed run's rows name, only partial files of
// ours in the songs' folder are removed at the next start.
void TestHistory::leftoversOnlyOurs() {
    QFETCH(QString, part);
    QFETCH(QString, file);
    QFETCH(QString, link);
    QFETCH(QString, linkTo);
    QFETCH(bool, removed);
    const QString elsewhere = m_downloads + QStringLiteral("-elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    const auto place = [&](QString path) {
        return path.replace(QLatin1String("%songs-name%"), u'/' + QFileInfo(m_downloads).fileName())
            .replace(QLatin1String("%songs%"), m_downloads)
            .replace(QLatin1String("%elsewhere%"), elsewhere);
    };
    QFile made(place(file));
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.write("half a song");
    made.close();
    if (!link.isEmpty())
        QVERIFY(QFile::link(place(linkTo), place(link)));
    {
        // A run that was killed while saving.
        DownloadLibrary library;
        QVERIFY(library.open(m_library).available);
        DownloadRecord running;
        running.songId = QStringLiteral("1");
        running.filePath = QDir(m_downloads).filePath(QStringLiteral("a.flac"));
        running.partPath = place(part);
        running.started = QDateTime::currentDateTimeUtc();
        QVERIFY(library.add(running) > 0);
    }

    FlowFixture f(0, m_library);
    f.downloads()->manager()->setFolder(m_downloads);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    QCOMPARE(QFileInfo::exists(place(file)), !removed);
    if (!link.isEmpty())
        QVERIFY(QFileInfo(place(link)).isSymLink());
    const QList<DownloadRecord> rows = f.libraryRows(10);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(int(rows[0].state), int(DownloadRecord::State::Interrupted));
}

// A download of this run that started before the library was opened may have taken up the
// partial name a killed run's row names: its file is in use and stays.
void TestHistory::leftoverNameInUseKept() {
    const QString part = QDir(m_downloads).filePath(QStringLiteral("7.wav.part"));
    {
        DownloadLibrary library;
        QVERIFY(library.open(m_library).available);
        DownloadRecord running;
        running.filePath = QDir(m_downloads).filePath(QStringLiteral("7.wav"));
        running.partPath = part;
        running.started = QDateTime::currentDateTimeUtc();
        QVERIFY(library.add(running) > 0);
    }

    // No library folder given: it is opened below, once the download is under way.
    FlowFixture f;
    f.downloads()->manager()->setFolder(m_downloads);
    const QByteArray song = test::songBytes(20000, 7);
    LocalServer::Reply file{"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Disposition: "
                            "attachment; filename=\"7.wav\"\r\n",
                            song};
    file.stallAfter = 1000;
    f.server.setReply("/file/7.wav", file);
    f.downloads()->manager()->start(QUrl(QString::fromLatin1(f.server.url("/file/7.wav"))));
    QTRY_COMPARE_WITH_TIMEOUT(f.server.stalledCount(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(part) || QFileInfo::exists(part + QStringLiteral(".download")), 20000);
    Download *download = f.downloads()->manager()->downloads().value(0);
    QVERIFY(download && download->isUnfinished());
    QCOMPARE(download->partPath(), part);

    f.shell.history()->open(m_library);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    QVERIFY(QFileInfo::exists(part) || QFileInfo::exists(part + QStringLiteral(".download")));
    f.server.release();
    QTRY_VERIFY_WITH_TIMEOUT(!download->isUnfinished(), 20000);
    QCOMPARE(int(download->state()), int(Download::State::Completed));
    QCOMPARE(test::fileBytes(QDir(m_downloads).filePath(QStringLiteral("7.wav"))), song);
}

void TestHistory::skipAndUpgrade_data() {
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("swapped"); // another file put in the first old file's place
    QTest::newRow("keeps both") << false << false;
    QTest::newRow("replaces") << true << false;
    QTest::newRow("replaces, another file in its place kept") << true << true;
}

// Saved at 超高品质 in one run: in the next, a batch at that rate skips them; at 无损 with
// "升级较低品质" they are asked again and the old files kept or replaced as set. Only the
// file the library describes is replaced, never one put in its place since.
void TestHistory::skipAndUpgrade() {
    QFETCH(bool, replace);
    QFETCH(bool, swapped);
    {
        FlowFixture f(0, m_library);
        f.downloads()->manager()->setFolder(m_downloads);
        QTRY_VERIFY(f.shell.history()->isLoaded());
        serveFile(f, "1", "320", m_audio["mp3 320"], "mp3");
        serveFile(f, "2", "320", m_audio["mp3 320"], "mp3");
        saveBatch(f, {"1", "2"}, 1);
        settledRows(f);
    }
    const QStringList before = test::folderEntries(m_downloads);
    QCOMPARE(before.size(), 2);
    const QString firstOld = QDir(m_downloads).filePath(before[0]);
    // A lesser song, which the upgrade would better, but not the file the library describes.
    if (swapped) {
        QFile other(firstOld);
        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        other.write(m_audio["mp3 128"]);
    }

    FlowFixture f(0, m_library);
    f.downloads()->manager()->setFolder(m_downloads);
    Settings settings = f.shell.settings();
    settings.replaceOnUpgrade = replace;
    settings.downloadFolder = m_downloads;
    f.shell.applySettings(settings);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    for (const QByteArray id : {"1", "2", "3"})
        serveFile(f, id, "flac", m_audio["flac"], "flac");
    BatchWindow *window = f.shell.batches()->open({{"1", QStringLiteral("song 1")},
                                                   {"2", QStringLiteral("song 2")},
                                                   {"3", QStringLiteral("song 3")}});
    window->rateButton(1)->click();
    QTreeWidget *list = window->songList();
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    QCOMPARE(list->topLevelItem(2)->checkState(0), Qt::Checked);
    QVERIFY(window->stateText(0).startsWith(QStringLiteral("已下载")));

    window->rateButton(0)->click();
    window->upgradeBox()->setChecked(true);
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
    window->downloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->runner()->isRunning() && allEnded(f), 20000);
    QTRY_COMPARE(f.server.requestsFor(query("1", "flac")).size(), 1);

    QStringList expected{"1-flac.flac", "2-flac.flac", "3-flac.flac"};
    if (!replace)
        expected = before + expected;
    if (swapped)
        expected << before[0];
    expected.sort();
    QTRY_COMPARE(test::folderEntries(m_downloads), expected);
    if (swapped) {
        QCOMPARE(test::fileBytes(firstOld), m_audio["mp3 128"]);
    } else if (replace) {
        // In the trash, not gone: the user may want it back.
        QCOMPARE(test::folderEntries(m_home.trashFiles()), before);
    }
}

void TestHistory::upgradeKeepsTheBetterFile_data() {
    QTest::addColumn<QString>("answer"); // what the service answers 无损 with
    QTest::addColumn<bool>("trash");     // whether a trash can be had
    QTest::addColumn<QString>("note");   // the new line's, empty when the old file is replaced

    QTest::newRow("lossless: replaced") << "flac" << true << "";
    QTest::newRow("128 kbps: kept")
        << "mp3 128" << true << "未替换原有文件：新文件品质不高于原有文件";
    QTest::newRow("320 kbps again: kept")
        << "mp3 320" << true << "未替换原有文件：新文件品质不高于原有文件";
    QTest::newRow("lossless of another length: kept")
        << "flac of 9 s" << true << "未替换原有文件：时长不同，可能不是同一首歌";
    QTest::newRow("lossless, no trash to be had: kept")
        << "flac" << false << "未替换原有文件：未能将原有文件移到回收站";
}

// Saved at 超高品质 as 320 kbps, then asked at 无损 with "升级较低品质" and "替换": what
// arrived replaces the old file only when it is measured better and of the same length.
// Otherwise both stay, and the new line says why; the old file is never removed for good.
void TestHistory::upgradeKeepsTheBetterFile() {
    QFETCH(QString, answer);
    QFETCH(bool, trash);
    QFETCH(QString, note);
    {
        FlowFixture f(0, m_library);
        f.downloads()->manager()->setFolder(m_downloads);
        QTRY_VERIFY(f.shell.history()->isLoaded());
        serveFile(f, "1", "320", m_audio["mp3 320"], "mp3");
        saveBatch(f, {"1"}, 1);
        settledRows(f);
    }
    QCOMPARE(test::folderEntries(m_downloads), QStringList{"1-320.mp3"});
    const QByteArray first = test::fileBytes(QDir(m_downloads).filePath("1-320.mp3"));
    // Its place taken by a file, the home trash cannot be made; the songs are on the home's
    // file system, so no other trash serves.
    if (!trash) {
        QFile blocker(m_home.trash());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QStringList workingFolder =
        QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);

    FlowFixture f(0, m_library);
    f.downloads()->manager()->setFolder(m_downloads);
    Settings settings = f.shell.settings();
    settings.replaceOnUpgrade = true;
    settings.downloadFolder = m_downloads;
    f.shell.applySettings(settings);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    const QByteArray suffix = answer.startsWith(u"mp3") ? "mp3" : "flac";
    serveFile(f, "1", "flac", m_audio[answer], suffix);
    BatchWindow *window = f.shell.batches()->open({{"1", QStringLiteral("song 1")}});
    window->rateButton(0)->click();
    window->upgradeBox()->setChecked(true);
    window->downloadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->runner()->isRunning() && allEnded(f), 20000);

    const QString arrived = QStringLiteral("1-flac.") + QLatin1String(suffix);
    const Download *again = f.downloads()->manager()->downloads().last();
    QCOMPARE(int(again->state()), int(Download::State::Completed));
    QCOMPARE(again->fileName(), arrived);
    if (note.isEmpty()) {
        QTRY_COMPARE(test::folderEntries(m_downloads), QStringList{arrived});
        QCOMPARE(test::folderEntries(m_home.trashFiles()), QStringList{"1-320.mp3"});
    } else {
        QCOMPARE(test::folderEntries(m_downloads), (QStringList{"1-320.mp3", arrived}));
        QCOMPARE(test::fileBytes(QDir(m_downloads).filePath("1-320.mp3")), first);
        QCOMPARE(test::folderEntries(m_home.trashFiles()), QStringList());
    }
    QCOMPARE(again->note(), note);
    QCOMPARE(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             workingFolder);
}

// The single-song flow saves again what the user asks for, and its line says it was
// saved before.
void TestHistory::singleSongSavedBefore() {
    FlowFixture f(0, m_library);
    f.downloads()->manager()->setFolder(m_downloads);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    serveSong(f, "7", "320");
    saveBatch(f, {"7"}, 1);
    settledRows(f);

    serveSong(f, "7", "flac");
    f.shell.state().currentSongId = "7";
    f.runtime.loadWindow(f.shell.qualityWindow(), false);
    f.clickDownload(LosslessRadio);
    f.runtime.destroyWindow(f.shell.qualityWindow());
    QTRY_VERIFY_WITH_TIMEOUT(f.downloads()->manager()->downloads().size() == 2 && allEnded(f),
                             20000);
    Download *again = f.downloads()->manager()->downloads().last();
    QCOMPARE(int(again->state()), int(Download::State::Completed));
    QVERIFY2(again->note().startsWith(QStringLiteral("此前已下载（WAV")),
             qPrintable(again->note()));
}

// Quotes, "--" and ";" in titles are texts like any other, kept and shown as they are.
void TestHistory::hostileTitlesKept() {
    const QStringList titles{QStringLiteral("it's \"q\""), QStringLiteral("a -- b"),
                             QStringLiteral("x'); DROP TABLE downloads; --")};
    {
        FlowFixture f(0, m_library);
        f.downloads()->manager()->setFolder(m_downloads);
        QTRY_VERIFY(f.shell.history()->isLoaded());
        QList<SongLink> songs;
        for (int i = 0; i < titles.size(); ++i) {
            const QByteArray id = QByteArray::number(i + 1);
            serveSong(f, id, "flac");
            songs.append({id.toStdString(), titles[i]});
        }
        BatchWindow *window = f.shell.batches()->open(songs);
        window->downloadButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->runner()->isRunning() && allEnded(f), 20000);
        settledRows(f);
    }
    FlowFixture f(0, m_library);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    QStringList stored;
    for (const DownloadRecord &row : f.libraryRows(10))
        stored << row.title;
    stored.sort();
    QStringList expected = titles;
    expected.sort();
    QCOMPARE(stored, expected);
    DownloadsWindow *window = f.downloads()->window();
    window->show();
    QCOMPARE(window->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QVERIFY(lineText(window, row).startsWith(window->recordAt(row)->title));
    window->filterBox()->setText(QStringLiteral("DROP TABLE"));
    QCOMPARE(window->rowCount(), 1);
}

// Not a library: moved aside, said once, a fresh one used; the songs' folder untouched.
// More rows than the window lists at first: the filter finds the oldest among them, by three
// characters and more (the index of texts) and by fewer, and scrolling to the end brings
// the older ones.
void TestHistory::everyRowReached() {
    constexpr int Rows = 1100;
    {
        DownloadLibrary library;
        QVERIFY(library.open(m_library).available);
        for (int i = 0; i < Rows; ++i) {
            DownloadRecord record;
            record.title = i == 0 ? QStringLiteral("far away 远方") : QStringLiteral("song %1").arg(i);
            record.filePath = QStringLiteral("/nowhere/%1.mp3").arg(i);
            record.started = record.ended =
                QDateTime::fromMSecsSinceEpoch(1'780'000'000'000 + i * 1000LL, Qt::UTC);
            record.state = DownloadRecord::State::Completed;
            QVERIFY(library.add(record) > 0);
        }
    }
    FlowFixture f(0, m_library);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    DownloadsWindow *window = f.downloads()->window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->rowCount(), 1000);
    QCOMPARE(window->recordAt(0)->title, QStringLiteral("song 1099"));
    for (const char *text : {"far away", "远方", "AR AW"}) {
        window->filterBox()->setText(QString::fromUtf8(text));
        QTRY_COMPARE(window->rowCount(), 1);
        QCOMPARE(window->recordAt(0)->title, QStringLiteral("far away 远方"));
    }
    window->filterBox()->setText(QStringLiteral("song 10"));
    QTRY_COMPARE(window->rowCount(), 111); // 10, 100–109, 1000–1099
    window->filterBox()->clear();
    QCOMPARE(window->rowCount(), 1000);
    window->list()->scrollToBottom();
    QTRY_COMPARE(window->rowCount(), Rows);
    QCOMPARE(window->recordAt(Rows - 1)->title, QStringLiteral("far away 远方"));
}

void TestHistory::damagedLibraryMovedAside() {
    QVERIFY(QDir().mkpath(m_library));
    QFile broken(QDir(m_library).filePath(QStringLiteral("library.sqlite")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(test::randomBytes(8192, 3));
    broken.close();
    QFile song(QDir(m_downloads).filePath(QStringLiteral("kept.wav")));
    QVERIFY(song.open(QIODevice::WriteOnly));
    song.write("kept");
    song.close();

    FlowFixture f(0, m_library);
    f.downloads()->manager()->setFolder(m_downloads);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    QMessageBox *message = nullptr;
    QTRY_VERIFY((message = shownMessage()));
    QVERIFY2(message->text().contains(QStringLiteral("已损坏")), qPrintable(message->text()));
    message->close();
    const QStringList aside =
        QDir(m_library).entryList({QStringLiteral("library.sqlite.broken-*")});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(test::fileBytes(QDir(m_library).filePath(aside[0])), test::randomBytes(8192, 3));
    QCOMPARE(test::folderEntries(m_downloads), QStringList{"kept.wav"});

    serveSong(f, "1", "flac");
    saveBatch(f, {"1"}, 0);
    QCOMPARE(settledRows(f).size(), 1);
    QVERIFY(!shownMessage());
}

// A data folder nobody may write: the program saves songs without history and says so once.
void TestHistory::readOnlyDataFolder() {
    QVERIFY(QDir().mkpath(m_library));
    test::ReadOnlyFolder readOnly(m_library);
    if (!readOnly.holds())
        QSKIP("cannot make a folder read-only here");
    FlowFixture f(0, m_library);
    f.downloads()->manager()->setFolder(m_downloads);
    QTRY_VERIFY(f.shell.history()->isLoaded());
    QMessageBox *message = nullptr;
    QTRY_VERIFY((message = shownMessage()));
    QVERIFY2(message->text().contains(QStringLiteral("无法保存下载记录")),
             qPrintable(message->text()));
    message->close();
    serveSong(f, "1", "flac");
    saveBatch(f, {"1"}, 0);
    QCOMPARE(test::folderEntries(m_downloads), QStringList{"1-flac.wav"});
    QVERIFY(!shownMessage());
}

int main(int argc, char *argv[]) {
    // Before the application, which may have GLib read where the trash is.
    const test::OwnHome home;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestHistory test(home);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
