// SPDX-License-Identifier: GPL-3.0-or-later
// Failed songs together: every failure text the program gives in its group, the window's
// counts and "全部重试" per group and for all, and the CSV export, formula cells escaped and
// written whole, never through a link.
#include "downloads/download.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "downloads/failedlist.h"
#include "downloads/failurepanel.h"
#include "strings/uistrings.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace quavrel;
using State = DownloadRecord::State;

// Registering both types lets the data columns in group_data carry a FailureGroup and lets the
// signal spies' arguments be read back with value<DownloadRecord>().
Q_DECLARE_METATYPE(quavrel::DownloadRecord)
Q_DECLARE_METATYPE(quavrel::FailureGroup)

namespace {

// The ui constants are UTF-8 byte strings, and this turns them into the QString that failureGroup,
// the labels and the expected messages compare against.
QString u(const char *text) {
    return QString::fromUtf8(text);
}

// Builds a failed history record whose rowid also gives its song id, its page address and its end
// time. For example, rowid 3 ends three seconds after the fixed start. The artist and album are
// the same for every record, and exportFromWindow looks for them in the written row.
DownloadRecord failed(qint64 rowid, const QString &title, const QString &reason) {
    DownloadRecord made;
    made.rowid = rowid;
    made.songId = QString::number(rowid);
    made.title = title;
    made.artist = QStringLiteral("周杰伦");
    made.album = QStringLiteral("魔杰座");
    made.pageAddress = QStringLiteral("http://music.example/song/%1").arg(rowid);
    made.state = State::Failed;
    made.reason = reason;
    made.started = QDateTime(QDate(2026, 12, 14), QTime(6, 0), Qt::UTC);
    made.ended = made.started.addSecs(int(rowid));
    return made;
}

// The UTF-8 byte order mark, which both csv and exportFromWindow expect before the header.
QByteArray bom() {
    return QByteArray("\xEF\xBB\xBF");
}

} // namespace

class TestFailedSongs : public QObject {
    Q_OBJECT
private slots:
    // The CSV time cell is compared against a fixed clock text, so the local zone is pinned to UTC
    // and any conversion to local time keeps the UTC hours.
    void initTestCase() { qputenv("TZ", "UTC"); }
    void init();
    void cleanup();
    void group_data();
    void group();
    void csv_data();
    void csv();
    void writeSafely_data();
    void writeSafely();
    void countsAndRetry();
    void thisRunsFailures();
    void exportFromWindow();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<DownloadsWindow> m_window;
};

// Each test function gets a fresh folder, profile, manager and window, so history set in one test
// never reaches another.
void TestFailedSongs::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QWebEngineProfile>();
    m_manager = std::make_unique<DownloadManager>(m_profile.get());
    m_manager->setFolder(m_folder->path() + "/Downloads");
    // The starter does nothing, so downloads enqueued in thisRunsFailures never touch the network,
    // and their failures are set by hand.
    m_manager->setStarter([](const QUrl &) {});
    m_window = std::make_unique<DownloadsWindow>(m_manager.get());
}

// The objects are released in the reverse order of init, because the window holds the manager and
// the manager holds the profile.
void TestFailedSongs::cleanup() {
    m_window.reset();
    m_manager.reset();
    m_profile.reset();
    m_folder.reset();
}

// Pairs every failure text the program gives with the group it must fall into, followed by edge
// cases for blanks, partial matches, empty input and unknown text.
void TestFailedSongs::group_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<FailureGroup>("group");
    const struct {
        const char *text;
        FailureGroup group;
    } rows[] = {
        {ui::NotAudio, FailureGroup::NotAudio},
        {ui::FileUnreadable, FailureGroup::NotAudio},
        {ui::ServerRefused, FailureGroup::ServerRefused},
        {ui::ServerFailed, FailureGroup::ServerRefused},
        {ui::NoSuchFile, FailureGroup::ServerRefused},
        {ui::LoginRequired, FailureGroup::ServerRefused},
        {ui::RateUnavailable, FailureGroup::ServerRefused},
        {ui::ServiceBusy, FailureGroup::ServerRefused},
        {ui::NetworkDisconnected, FailureGroup::Network},
        {ui::NetworkTimeout, FailureGroup::Network},
        {ui::ServerUnreachable, FailureGroup::Network},
        {ui::ServiceUnreachable, FailureGroup::Network},
        {ui::Stalled, FailureGroup::Network},
        {ui::TransferCut, FailureGroup::Network},
        {ui::Interrupted, FailureGroup::Network},
        {ui::DiskFull, FailureGroup::LocalFile},
        {ui::NoWriteAccess, FailureGroup::LocalFile},
        {ui::FolderNotCreated, FailureGroup::LocalFile},
        {ui::DownloadFailed, FailureGroup::Other},
        {ui::ProgramEnding, FailureGroup::Other},
    };
    // Each row is named by its own text, so a failing row shows which message was grouped wrong.
    for (const auto &row : rows)
        QTest::newRow(row.text) << u(row.text) << row.group;
    // This text carries a filled-in placeholder, yet it must still be recognised as BelowQuality.
    QTest::newRow("below quality, with what arrived")
        << u(ui::BelowChosenQuality).arg("MP3 128 kbps") << FailureGroup::BelowQuality;
    QTest::newRow("a preview clip") << QStringLiteral("只有 30 秒试听片段") << FailureGroup::Preview;
    // Blanks and a line break around a known text are ignored when matching.
    QTest::newRow("blanks around a known text")
        << QStringLiteral("  ") + u(ui::NotAudio) + "\n" << FailureGroup::NotAudio;
    // A known text with anything added is no longer recognised, so matching is on the whole text
    // and not a substring.
    QTest::newRow("a known text inside another") << u(ui::NotAudio) + "?" << FailureGroup::Other;
    QTest::newRow("empty") << QString() << FailureGroup::Other;
    QTest::newRow("from a newer program") << QStringLiteral("未知的原因") << FailureGroup::Other;
}

void TestFailedSongs::group() {
    QFETCH(QString, reason);
    QFETCH(FailureGroup, group);
    QCOMPARE(failureGroup(reason), group);
}

// Each row gives a title and the exact bytes of its cell. A first character of =, +, -, @, tab or
// carriage return gets a leading apostrophe. Quotes inside a cell are doubled, NUL characters are
// dropped, and commas and line breaks stay inside the quoted cell.
void TestFailedSongs::csv_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("cell"); // the title's cell as written

    QTest::newRow("plain") << QStringLiteral("稻香") << QByteArray("\"稻香\"");
    QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"x\")")
                             << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
    QTest::newRow("plus") << QStringLiteral("+1+1") << QByteArray("\"'+1+1\"");
    QTest::newRow("minus") << QStringLiteral("-2+3") << QByteArray("\"'-2+3\"");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QByteArray("\"'@SUM(A1)\"");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("\"'\t=1\"");
    QTest::newRow("carriage return") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("equals later is text") << QStringLiteral("a=b") << QByteArray("\"a=b\"");
    QTest::newRow("comma and line break")
        << QStringLiteral("a,b\nc") << QByteArray("\"a,b\nc\"");
    QTest::newRow("nul dropped") << QStringLiteral("a") + QChar(0) + "b" << QByteArray("\"ab\"");
    QTest::newRow("empty") << QString() << QByteArray("\"\"");
}

void TestFailedSongs::csv() {
    QFETCH(QString, title);
    QFETCH(QByteArray, cell);
    FailedSong song;
    song.title = title;
    // The artist starts with a minus, so the expected "'-歌手" shows that the escaping applies to
    // every column, not only the title.
    song.artist = QStringLiteral("-歌手");
    song.album = QStringLiteral("专辑");
    song.page = QStringLiteral("http://music.example/song/1");
    song.reason = u(ui::NotAudio);
    song.time = QDateTime(QDate(2026, 12, 14), QTime(6, 30, 5), Qt::UTC);
    // A default-constructed song, with an invalid time, must come out as six empty quoted cells.
    FailedSong unknownTime;
    // The expected text is the byte order mark, then the header, then one CRLF-ended row per song
    // with every cell quoted. The time is written as year-month-day and 24-hour clock.
    const QByteArray expected = bom() + QByteArray(ui::FailedListHeader) + "\r\n" + cell +
                                ",\"'-歌手\",\"专辑\",\"http://music.example/song/1\",\"" +
                                QByteArray(ui::NotAudio) + "\",\"2026-12-14 06:30:05\"\r\n" +
                                "\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
    QCOMPARE(failedListCsv({song, unknownTime}), expected);
}

void TestFailedSongs::writeSafely_data() {
    QTest::addColumn<QString>("planted"); // what stands at the path: "", file, link, folder
    QTest::addColumn<bool>("written");
    QTest::newRow("new file") << "" << true;
    QTest::newRow("file replaced whole") << "file" << true;
    QTest::newRow("link to a file") << "link" << false;
    QTest::newRow("dangling link") << "dangling" << false;
    QTest::newRow("folder") << "folder" << false;
    // Removing write permission from the folder stops both a direct write and a temporary file
    // beside the path.
    QTest::newRow("folder not writable") << "readonly" << false;
}

// In every case target.txt must still read "keep", which proves that nothing was written through a
// link. The closing count lists files and links: it is two where failed.csv ends as a file or link
// beside target.txt, and one where it is a folder or was never made.
void TestFailedSongs::writeSafely() {
    QFETCH(QString, planted);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath("failed.csv");
    const QString target = dir.filePath("target.txt");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("keep") == 4);
    old.close();
    if (planted == "file")
        QVERIFY(QFile::copy(target, path));
    else if (planted == "link")
        QVERIFY(QFile::link(target, path));
    else if (planted == "dangling")
        QVERIFY(QFile::link(dir.filePath("nowhere"), path));
    else if (planted == "folder")
        QVERIFY(QDir(dir.path()).mkdir("failed.csv"));
    else if (planted == "readonly")
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0500) == 0);
    // A user such as root can still write to a 0500 folder, so the refusal cannot be tested and
    // the row is skipped.
    if (planted == "readonly" && ::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0)
        QSKIP("running as a user who writes anywhere");

    QString why;
    // writeFailedList returns whether the list was written and, on refusal, fills why with a
    // message.
    QCOMPARE(writeFailedList(path, "new list", &why), written);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    QFile target2(target);
    QVERIFY(target2.open(QIODevice::ReadOnly));
    QCOMPARE(target2.readAll(), QByteArray("keep"));
    if (written) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("new list"));
        QVERIFY(why.isEmpty());
    } else {
        // The refusal message names the path the user asked for.
        QCOMPARE(why, u(ui::ExportRefused).arg(path));
        // A dangling link must not make its missing target appear.
        QVERIFY(!QFileInfo(dir.filePath("nowhere")).exists());
    }
    // No temporary file left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System).size(),
             planted == "" || planted == "file" || planted == "link" || planted == "dangling" ? 2
                                                                                            : 1);
}

// Counts per group; a group's "全部重试" retries that group's songs alone, through the
// window's retry of an earlier song; "全部重试" of all the rest.
void TestFailedSongs::countsAndRetry() {
    // Five failed records: two of them, rowids 1 and 4, are NotAudio, and one each falls into
    // ServerRefused, Network and LocalFile.
    m_window->setHistory({failed(1, "a", u(ui::NotAudio)), failed(2, "b", u(ui::ServerRefused)),
                          failed(3, "c", u(ui::NetworkDisconnected)),
                          failed(4, "d", u(ui::NotAudio)), failed(5, "e", u(ui::DiskFull))});
    m_window->show();
    FailurePanel *panel = m_window->failurePanel();
    QVERIFY(panel->isVisibleTo(m_window.get()));
    QCOMPARE(panel->totalLabel()->text(), u(ui::FailedCount).arg(5));
    // A group's label is its name, two spaces, then its count.
    QCOMPARE(panel->groupLabel(FailureGroup::NotAudio)->text(),
             u(ui::NotAudioGroup) + "  " + u(ui::GroupCount).arg(2));
    // Only groups that hold songs show a retry button or label; Preview and BelowQuality have none
    // here.
    QVERIFY(panel->retryGroupButton(FailureGroup::ServerRefused)->isVisibleTo(panel));
    QVERIFY(!panel->retryGroupButton(FailureGroup::Preview)->isVisibleTo(panel));
    QVERIFY(!panel->groupLabel(FailureGroup::BelowQuality)->isVisibleTo(panel));

    QSignalSpy retried(m_window.get(), &DownloadsWindow::retryRequested);
    // Retrying a group emits retryRequested once per song, in rowid order, and removes those rows,
    // taking the count from 5 to 3.
    panel->retryGroupButton(FailureGroup::NotAudio)->click();
    QCOMPARE(retried.count(), 2);
    QCOMPARE(retried.at(0).at(0).value<DownloadRecord>().rowid, 1);
    QCOMPARE(retried.at(1).at(0).value<DownloadRecord>().rowid, 4);
    QCOMPARE(m_window->rowCount(), 3);
    QCOMPARE(panel->totalLabel()->text(), u(ui::FailedCount).arg(3));
    QVERIFY(!panel->retryGroupButton(FailureGroup::NotAudio)->isVisibleTo(panel));

    // Retrying all emits the other three, bringing the spy to 2 + 3 = 5, and the panel hides once
    // no failure is left.
    panel->retryAllButton()->click();
    QCOMPARE(retried.count(), 5);
    QCOMPARE(m_window->rowCount(), 0);
    QVERIFY(!panel->isVisibleTo(m_window.get()));
}

// This run's failed songs are counted with the earlier ones, retried through their own retry.
void TestFailedSongs::thisRunsFailures() {
    // Port 9 is never reached, because the starter does nothing and the failures below are set
    // directly.
    Download *refused = m_manager->enqueue(QUrl("http://127.0.0.1:9/a"), "a");
    Download *broken = m_manager->enqueue(QUrl("http://127.0.0.1:9/b"), "b");
    QVERIFY(refused && broken);
    refused->fail(Download::State::Failed, u(ui::ServerRefused), true);
    broken->fail(Download::State::Failed, u(ui::NetworkDisconnected), true);
    m_window->setHistory({failed(1, "old", u(ui::ServerFailed))});
    // The panel's count is checked with QTRY because it may not update at once; the two failures
    // from this run plus one history record make 3.
    QTRY_COMPARE(m_window->failurePanel()->totalLabel()->text(), u(ui::FailedCount).arg(3));
    // The expected order is the later failure from this run first, then the earlier one, then the
    // history record.
    const QList<FailedSong> songs = m_window->failedSongs();
    QCOMPARE(songs.size(), 3);
    QCOMPARE(songs.at(0).download, broken);
    QCOMPARE(songs.at(1).title, QStringLiteral("a"));
    QVERIFY(songs.at(1).time.isValid());
    QCOMPARE(songs.at(2).record->rowid, 1);

    QSignalSpy retried(m_window.get(), &DownloadsWindow::retryRequested);
    // ServerFailed also falls into ServerRefused, so the group holds both the refused download and
    // the history record. The download is restarted in place, while the history record is the only
    // one that goes through retryRequested. That leaves 3 − 2 = 1.
    m_window->retryFailed(FailureGroup::ServerRefused);
    QCOMPARE(retried.count(), 1);
    QCOMPARE(refused->state(), Download::State::Running);
    QCOMPARE(broken->state(), Download::State::Failed);
    QTRY_COMPARE(m_window->failurePanel()->totalLabel()->text(), u(ui::FailedCount).arg(1));
}

// "导出…" writes where the user chose; nothing is written when the user chose nothing.
void TestFailedSongs::exportFromWindow() {
    // A title that starts with = must reach the exported file escaped.
    m_window->setHistory({failed(1, "=cmd|' /C calc'!A0", u(ui::NotAudio))});
    const QString path = m_folder->filePath("导出.csv");
    QString chosen;
    // The first chooser result is empty, which stands for the user choosing nothing, so the first
    // click must write no file.
    m_window->setExportPathChooser([&chosen] { return chosen; });
    m_window->failurePanel()->exportButton()->click();
    QVERIFY(!QFile::exists(path));
    chosen = path;
    m_window->failurePanel()->exportButton()->click();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith(bom() + ui::FailedListHeader));
    // The title cell gets its apostrophe, the single quotes inside are kept as they are, and the
    // following cells come from the failed() record.
    QVERIFY(bytes.contains("\"'=cmd|' /C calc'!A0\",\"周杰伦\",\"魔杰座\","
                           "\"http://music.example/song/1\""));
}

// QTEST_MAIN is used because the window and panel are widgets and need an application object.
QTEST_MAIN(TestFailedSongs)
#include "tst_failedsongs.moc"
