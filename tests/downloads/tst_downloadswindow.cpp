// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ownhome.h"
#include "tests/support/testhelpers.h"

#include "downloads/downloadmanager.h"
#include "downloads/downloadrow.h"
#include "downloads/downloadswindow.h"
#include "library/downloadrecord.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>

#include <memory>

using namespace quavrel;
using State = DownloadRecord::State;

Q_DECLARE_METATYPE(quavrel::DownloadRecord)

namespace {

// Every button a line may show, in the order Tab visits them.
const QList<DownloadRow::Button> AllButtons = {
    DownloadRow::Cancel, DownloadRow::Open,  DownloadRow::ShowInFolder, DownloadRow::OpenFolder,
    DownloadRow::Pause,  DownloadRow::Retry, DownloadRow::Remove,       DownloadRow::DeleteFile};

DownloadRecord record(qint64 rowid, const QString &title, State state) {
    DownloadRecord made;
    made.rowid = rowid;
    made.title = title;
    made.state = state;
    made.started = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000 + rowid * 1000, Qt::UTC);
    if (state != State::Running)
        made.ended = made.started.addSecs(30);
    return made;
}

// A song as the library keeps it once saved.
DownloadRecord song(qint64 rowid, const QString &title, State state) {
    DownloadRecord made = record(rowid, title, state);
    made.songId = QString::number(1000 + rowid);
    made.rateAsked = QStringLiteral("flac");
    if (state == State::Completed)
        made.qualityArrived = QStringLiteral("FLAC · 44.1 kHz · 16 bit · 3:20");
    return made;
}

// What a screen reader is told of a line: its name and its state.
QString lineText(const DownloadsWindow &window, int row) {
    return window.list()->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
}

// The buttons a line offers to be clicked.
QList<DownloadRow::Button> buttonsOf(const DownloadsWindow &window, int row) {
    QList<DownloadRow::Button> shown;
    for (DownloadRow::Button button : AllButtons) {
        if (window.buttonRect(row, button).isValid())
            shown.append(button);
    }
    return shown;
}

// Clicks a button of a line, as the mouse does; false when the line offers none there.
bool click(DownloadsWindow &window, int row, DownloadRow::Button button) {
    window.list()->scrollTo(window.list()->model()->index(row, 0));
    const QRect rect = window.buttonRect(row, button);
    if (!rect.isValid())
        return false;
    QTest::mouseClick(window.list()->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

// The name of each line shown, this run's by their label, earlier ones by their title.
QStringList shownNames(const DownloadsWindow &window) {
    QStringList names;
    for (int row = 0; row < window.rowCount(); ++row) {
        if (const DownloadRecord *earlier = window.recordAt(row))
            names << earlier->title;
        else
            names << window.downloadAt(row)->label();
    }
    return names;
}

// Types into a line edit: Latin letters key by key, Chinese as an input method commits it.
void type(QWidget *edit, const QString &text) {
    bool latin = true;
    for (QChar c : text)
        latin = latin && c.unicode() < 0x80;
    if (latin) {
        QTest::keyClicks(edit, text);
        return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

// Answers the message boxes the window asks while it lives: a question with `answer`, a
// warning with OK; and keeps what they said.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer)
        : m_answer(answer) {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::look);
        m_timer.start(10);
    }

    QStringList questions;
    QStringList warnings;
    bool plainText = true;
    bool noByDefault = true;

private:
    void look() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        plainText = plainText && box->textFormat() == Qt::PlainText;
        if (box->icon() == QMessageBox::Question) {
            questions << box->text();
            noByDefault = noByDefault && box->defaultButton() == box->button(QMessageBox::No);
            box->button(m_answer)->click();
        } else {
            warnings << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Keeps the file addresses the desktop is asked to open, in place of opening them.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestDownloadsWindow : public QObject {
    Q_OBJECT

public:
    explicit TestDownloadsWindow(const test::OwnHome &home)
        : m_home(home) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void historyLine_data();
    void historyLine();
    void thisRunAboveEarlierOnes();
    void filter_data();
    void filter();
    void olderLinesAskedForAtTheEnd();
    void removeFromListKeepsTheFile();
    void deleteFile_data();
    void deleteFile();
    void retryHandsTheRecordOn();
    void clearFinishedKeepsInterrupted();
    void openRefusesWhatCouldRun_data();
    void openRefusesWhatCouldRun();
    void showInFolder();
    void keyboardReachesEarlierLines();
    void filesLookedForAgainWhenShown();
    void noteShownInTheLine();
    void unfinishedOffered_data();
    void unfinishedOffered();

private:
    // A file of `size` bytes in the test's folder.
    QString makeFile(const QString &name, int size = 1000);
    // This run's download, waiting for the engine that never answers here.
    Download *enqueue(const QString &label);
    void showWindow(const QList<DownloadRecord> &history);

    const test::OwnHome &m_home; // the trash goes in there
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<DownloadsWindow> m_window;
};

void TestDownloadsWindow::initTestCase() {
    QVERIFY(m_home.isValid());
}

void TestDownloadsWindow::init() {
    // An empty trash for each, which may have been made unusable by the last.
    QDir(m_home.trash()).removeRecursively();
    QFile::remove(m_home.trash());
    m_folder = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QWebEngineProfile>();
    m_manager = std::make_unique<DownloadManager>(m_profile.get());
    m_manager->setFolder(m_folder->path() + "/Downloads");
    m_manager->setStarter([](const QUrl &) {});
    m_window = std::make_unique<DownloadsWindow>(m_manager.get());
}

void TestDownloadsWindow::cleanup() {
    m_window.reset();
    m_manager.reset();
    m_profile.reset();
    m_folder.reset();
}

QString TestDownloadsWindow::makeFile(const QString &name, int size) {
    const QString path = QDir(m_folder->path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(test::randomBytes(size, 7)) != size)
        return {};
    return path;
}

Download *TestDownloadsWindow::enqueue(const QString &label) {
    return m_manager->enqueue(QUrl("http://127.0.0.1:9/" + label), label);
}

void TestDownloadsWindow::showWindow(const QList<DownloadRecord> &history) {
    m_window->setHistory(history);
    m_window->resize(640, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDownloadsWindow::historyLine_data() {
    QTest::addColumn<DownloadRecord>("earlier");
    QTest::addColumn<QString>("fileName"); // made in the test's folder; empty: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<DownloadRow::Button>>("buttons");

    using B = DownloadRow;
    DownloadRecord saved = song(1, "晴天", State::Completed);
    saved.artist = "周杰伦";
    QTest::newRow("completed song, file there")
        << saved << "qingtian.flac"
        << "周杰伦 - 晴天 已完成"
        << QList<B::Button>{B::Open, B::ShowInFolder, B::Remove, B::DeleteFile};
    QTest::newRow("completed song, file gone")
        << saved << ""
        << "周杰伦 - 晴天 文件已不存在" << QList<B::Button>{B::Remove};
    QTest::newRow("completed, not a song: no 打开")
        << record(2, "", State::Completed) << "notes.pdf"
        << "notes.pdf 已完成" << QList<B::Button>{B::ShowInFolder, B::Remove, B::DeleteFile};
    QTest::newRow("interrupted song") << song(3, "夜曲", State::Interrupted) << ""
                                      << "夜曲 已中断" << QList<B::Button>{B::Retry, B::Remove};
    DownloadRecord page = record(4, "page.bin", State::Interrupted);
    page.pageAddress = "https://127.0.0.1/page";
    QTest::newRow("interrupted, from a web page")
        << page << ""
        << "page.bin 已中断" << QList<B::Button>{B::Retry, B::Remove};
    page.pageAddress = "file:///etc/passwd";
    QTest::newRow("interrupted, not a song, no web address")
        << page << ""
        << "page.bin 已中断" << QList<B::Button>{B::Remove};
    // The library keeps 8 KiB of an address: one as long may have been cut.
    page.pageAddress = "https://127.0.0.1/" + QString(8192 - 18, u'a');
    QTest::newRow("interrupted, not a song, an address as long as the library keeps")
        << page << ""
        << "page.bin 已中断" << QList<B::Button>{B::Remove};
    DownloadRecord failed = song(5, "稻香", State::Failed);
    failed.reason = "网络错误";
    QTest::newRow("failed song") << failed << ""
                                 << "稻香 失败：网络错误" << QList<B::Button>{B::Retry, B::Remove};
    failed.songId.clear();
    failed.rateAsked.clear();
    QTest::newRow("failed, not a song") << failed << ""
                                        << "稻香 失败：网络错误" << QList<B::Button>{B::Remove};
    QTest::newRow("cancelled song") << song(6, "七里香", State::Cancelled) << ""
                                    << "七里香 已取消" << QList<B::Button>{B::Retry, B::Remove};
    DownloadRecord untitled = song(7, "", State::Interrupted);
    QTest::newRow("no title, no file: the song's id")
        << untitled << ""
        << "1007 已中断" << QList<B::Button>{B::Retry, B::Remove};
}

// What an earlier download's line says and offers; its buttons side by side in the line.
void TestDownloadsWindow::historyLine() {
    QFETCH(DownloadRecord, earlier);
    QFETCH(QString, fileName);
    QFETCH(QString, text);
    QFETCH(QList<DownloadRow::Button>, buttons);

    if (!fileName.isEmpty())
        earlier.filePath = makeFile(fileName);
    else if (earlier.state == State::Completed)
        earlier.filePath = QDir(m_folder->path()).filePath("gone.flac");
    showWindow({earlier});

    QCOMPARE(m_window->rowCount(), 1);
    QCOMPARE(lineText(*m_window, 0), text);
    QCOMPARE(buttonsOf(*m_window, 0), buttons);
    const QRect line = m_window->list()->visualRect(m_window->list()->model()->index(0, 0));
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const QRect rect = m_window->buttonRect(0, buttons.at(i));
        QVERIFY(line.contains(rect));
        for (qsizetype j = 0; j < i; ++j)
            QVERIFY(!rect.intersects(m_window->buttonRect(0, buttons.at(j))));
    }
}

// This run's downloads come first, newest first; the earlier ones follow in the order given.
void TestDownloadsWindow::thisRunAboveEarlierOnes() {
    Download *first = enqueue("歌曲 1");
    Download *second = enqueue("歌曲 2");
    QVERIFY(first && second);
    showWindow({record(9, "C", State::Cancelled), record(5, "B", State::Interrupted),
                record(7, "A", State::Failed)});
    QCOMPARE(shownNames(*m_window), QStringList({"歌曲 2", "歌曲 1", "C", "B", "A"}));
    QCOMPARE(m_window->recordAt(0), nullptr);
    QCOMPARE(m_window->downloadAt(2), nullptr);
    QCOMPARE(m_window->recordAt(3)->rowid, 5);

    // A download started now goes on top, and its buttons are this run's.
    Download *third = enqueue("歌曲 3");
    QCOMPARE(shownNames(*m_window), QStringList({"歌曲 3", "歌曲 2", "歌曲 1", "C", "B", "A"}));
    QCOMPARE(m_window->rowOf(third), 0);
    QVERIFY(m_window->buttonRect(0, DownloadRow::Cancel).isValid());
    QVERIFY(click(*m_window, 0, DownloadRow::Cancel));
    QCOMPARE(third->state(), Download::State::Cancelled);
}

void TestDownloadsWindow::filter_data() {
    QTest::addColumn<QStringList>("typed"); // one text after another in the filter box
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("title") << QStringList{"sunny"} << QStringList{"Sunny Live", "Sunny Day"};
    QTest::newRow("artist") << QStringList{"周杰伦"} << QStringList{"夜曲"};
    QTest::newRow("album") << QStringList{"十一月"} << QStringList{"夜曲"};
    QTest::newRow("case") << QStringList{"FANTASY"} << QStringList{"Sunny Day"};
    QTest::newRow("no match") << QStringList{"zzz"} << QStringList{};
    QTest::newRow("typed on") << QStringList{"s", "su", "sun", "sunny d"}
                              << QStringList{"Sunny Day"};
    QTest::newRow("typed back") << QStringList{"sunny d", "sunny"}
                                << QStringList{"Sunny Live", "Sunny Day"};
    QTest::newRow("cleared") << QStringList{"zzz", ""}
                             << QStringList{"Sunny Live", "Sunny Day", "夜曲", "Other"};
}

// The filter box takes title, artist and album of earlier lines, and the names of this
// run's, whatever the case.
void TestDownloadsWindow::filter() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);

    QVERIFY(enqueue("Sunny Live"));
    DownloadRecord sunny = record(1, "Sunny Day", State::Interrupted);
    sunny.artist = "Jay";
    sunny.album = "Fantasy";
    DownloadRecord night = record(2, "夜曲", State::Interrupted);
    night.artist = "周杰伦";
    night.album = "十一月的萧邦";
    DownloadRecord other = record(3, "Other", State::Interrupted);
    other.artist = "Band";
    other.album = "Live";
    other.filePath = "/nowhere/sunny.mp3"; // the file's name is not looked at
    showWindow({sunny, night, other});

    for (const QString &text : typed) {
        m_window->filterBox()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(m_window->filterBox(), Qt::Key_Backspace);
        else
            type(m_window->filterBox(), text);
    }
    QCOMPARE(shownNames(*m_window), shown);
    QCOMPARE(m_window->rowCount(), shown.size());
}

// The library holds more than the window was given: older lines are asked for once the list
// is scrolled to its end, once until they come, and never while a filter is typed.
void TestDownloadsWindow::olderLinesAskedForAtTheEnd() {
    QList<DownloadRecord> newest;
    for (int i = 0; i < 60; ++i)
        newest.append(record(100 - i, QStringLiteral("line %1").arg(i), State::Completed));
    m_window->setHistory(newest, true);
    m_window->resize(640, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QSignalSpy wanted(m_window.get(), &DownloadsWindow::moreHistoryRequested);
    m_window->list()->scrollToBottom();
    QTRY_COMPARE(wanted.count(), 1);
    m_window->list()->scrollToTop();
    m_window->list()->scrollToBottom();
    QTest::qWait(50);
    QCOMPARE(wanted.count(), 1); // asked already
    m_window->appendHistory({record(40, QStringLiteral("older"), State::Failed)}, false);
    QCOMPARE(m_window->rowCount(), 61);
    QCOMPARE(m_window->recordAt(60)->title, QStringLiteral("older"));
    m_window->list()->scrollToBottom();
    QTest::qWait(50);
    QCOMPARE(wanted.count(), 1); // none left

    // While filtered, the rows come whole from the library: none asked for, none taken.
    m_window->setHistory(newest, true);
    m_window->filterBox()->setText(QStringLiteral("line"));
    m_window->list()->scrollToBottom();
    QTest::qWait(50);
    QCOMPARE(wanted.count(), 1);
    m_window->appendHistory({record(40, QStringLiteral("line older"), State::Failed)}, false);
    QCOMPARE(m_window->rowCount(), 60);
}

void TestDownloadsWindow::removeFromListKeepsTheFile() {
    DownloadRecord saved = song(12, "晴天", State::Completed);
    saved.filePath = makeFile("qingtian.flac");
    const QByteArray bytes = test::fileBytes(saved.filePath);
    showWindow({record(11, "A", State::Failed), saved});
    QSignalSpy removed(m_window.get(), &DownloadsWindow::removeRequested);

    QVERIFY(click(*m_window, 1, DownloadRow::Remove));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(0).toLongLong(), 12);
    QCOMPARE(shownNames(*m_window), QStringList{"A"});
    QCOMPARE(test::fileBytes(saved.filePath), bytes);
}

void TestDownloadsWindow::deleteFile_data() {
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("yes") << true << "file" << true;
    QTest::newRow("no") << false << "file" << false;
    QTest::newRow("size differs from the record") << true << "other size" << false;
    QTest::newRow("a link to another file") << true << "link" << false;
    QTest::newRow("no trash to be had") << true << "no trash" << false;
}

// "删除文件" asks first, and takes only the file the record describes, to the trash; where
// there is no trash, nowhere.
void TestDownloadsWindow::deleteFile() {
    QFETCH(bool, answerYes);
    QFETCH(QString, kind);
    QFETCH(bool, deleted);

    const QString target = makeFile("target.flac", 3000);
    const QByteArray targetBytes = test::fileBytes(target);
    const QString beside = makeFile("beside.flac", 3000);
    DownloadRecord saved = song(21, "晴天", State::Completed);
    saved.size = 3000;
    if (kind == "link") {
        saved.filePath = QDir(m_folder->path()).filePath("link.flac");
        QVERIFY(QFile::link(target, saved.filePath));
    } else {
        saved.filePath = target;
        if (kind == "other size")
            saved.size = 2999;
    }
    // Its place taken by a file, the home trash cannot be made; the file is on the home's file
    // system, so no other trash serves.
    if (kind == "no trash") {
        QFile blocker(m_home.trash());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QStringList workingFolder =
        QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    showWindow({saved});
    QSignalSpy removed(m_window.get(), &DownloadsWindow::removeRequested);

    BoxAnswerer answerer(answerYes ? QMessageBox::Yes : QMessageBox::No);
    QVERIFY(click(*m_window, 0, DownloadRow::DeleteFile));
    QTRY_COMPARE(answerer.questions.size(), 1);
    QVERIFY(answerer.questions.first().contains(saved.filePath));
    QVERIFY(answerer.noByDefault);

    if (deleted) {
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(0).toLongLong(), 21);
        QCOMPARE(m_window->rowCount(), 0);
        QCOMPARE(answerer.warnings, QStringList());
        QCOMPARE(test::fileBytes(QDir(m_home.trashFiles()).filePath("target.flac")), targetBytes);
        QVERIFY(QFileInfo::exists(m_home.trash() + "/info/target.flac.trashinfo"));
    } else {
        QCOMPARE(test::fileBytes(target), targetBytes);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(m_window->rowCount(), 1);
        if (answerYes) {
            QTRY_COMPARE(answerer.warnings.size(), 1);
            QVERIFY(answerer.warnings.first().contains(saved.filePath));
            QVERIFY2(
                answerer.warnings.first().contains(QString::fromUtf8("移到回收站，文件未删除")),
                qPrintable(answerer.warnings.first()));
        }
        if (kind == "link")
            QCOMPARE(QFileInfo(saved.filePath).symLinkTarget(), target);
    }
    QCOMPARE(QFileInfo(beside).size(), 3000);
    QVERIFY(answerer.plainText);
    // Never a trash of its own making where the program runs.
    QCOMPARE(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             workingFolder);
}

void TestDownloadsWindow::retryHandsTheRecordOn() {
    DownloadRecord broken = song(31, "夜曲", State::Interrupted);
    broken.reason = "程序正在退出";
    showWindow({broken, record(32, "B", State::Failed)});
    QSignalSpy retried(m_window.get(), &DownloadsWindow::retryRequested);

    QVERIFY(click(*m_window, 0, DownloadRow::Retry));
    QCOMPARE(retried.size(), 1);
    QCOMPARE(retried.first().at(0).value<DownloadRecord>(), broken);
    QCOMPARE(shownNames(*m_window), QStringList{"B"});
}

// "清除已完成" takes off what has ended, and leaves what may still go on.
void TestDownloadsWindow::clearFinishedKeepsInterrupted() {
    Download *cancelled = enqueue("已取消的");
    Download *waiting = enqueue("等待的");
    cancelled->cancel();
    QCOMPARE(cancelled->state(), Download::State::Cancelled);
    DownloadRecord saved = song(41, "saved", State::Completed);
    saved.filePath = makeFile("saved.flac");
    showWindow({saved, record(42, "failed", State::Failed),
                record(43, "interrupted", State::Interrupted),
                record(44, "cancelled", State::Cancelled), record(45, "running", State::Running),
                record(46, "gone", State::Completed)});
    QSignalSpy cleared(m_window.get(), &DownloadsWindow::clearFinishedRequested);

    QTest::mouseClick(m_window->clearFinishedButton(), Qt::LeftButton);
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(shownNames(*m_window), QStringList({"等待的", "interrupted", "running"}));
    QVERIFY(m_manager->downloads().contains(cancelled));
    QVERIFY(QFileInfo::exists(saved.filePath));
    QCOMPARE(waiting->state(), Download::State::Running);
}

// The songs a run left are offered once: either answer takes the offer away and says which.
void TestDownloadsWindow::unfinishedOffered_data() {
    QTest::addColumn<bool>("continued");
    QTest::newRow("继续") << true;
    QTest::newRow("放弃") << false;
}

void TestDownloadsWindow::unfinishedOffered() {
    QFETCH(bool, continued);
    QSignalSpy continuing(m_window.get(), &DownloadsWindow::continueUnfinishedRequested);
    QSignalSpy abandoning(m_window.get(), &DownloadsWindow::abandonUnfinishedRequested);
    QVERIFY(!m_window->isVisible());
    m_window->offerUnfinished(12);
    // Shown, for it asks something of the user.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(m_window->unfinishedBar()->isVisible());
    QCOMPARE(m_window->unfinishedLabel()->text(), QStringLiteral("上次有 12 首歌曲未完成"));
    QCOMPARE(m_window->continueUnfinishedButton()->text(), QStringLiteral("继续"));
    QCOMPARE(m_window->abandonUnfinishedButton()->text(), QStringLiteral("放弃"));

    QTest::mouseClick(continued ? m_window->continueUnfinishedButton()
                                : m_window->abandonUnfinishedButton(),
                      Qt::LeftButton);
    QCOMPARE(continuing.size(), continued ? 1 : 0);
    QCOMPARE(abandoning.size(), continued ? 0 : 1);
    QVERIFY(!m_window->unfinishedBar()->isVisible());
    // Nothing is left to offer.
    m_window->offerUnfinished(0);
    QVERIFY(!m_window->unfinishedBar()->isVisible());
}

void TestDownloadsWindow::openRefusesWhatCouldRun_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opened");

    QTest::newRow("a song's file") << "file" << true;
    QTest::newRow("with an execute bit") << "executable" << false;
    QTest::newRow("a link") << "link" << false;
    QTest::newRow("a folder") << "folder" << false;
}

void TestDownloadsWindow::openRefusesWhatCouldRun() {
    QFETCH(QString, kind);
    QFETCH(bool, opened);

    DownloadRecord saved = song(51, "晴天", State::Completed);
    const QString file = makeFile("qingtian.flac");
    saved.filePath = file;
    if (kind == "executable") {
        QVERIFY(QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOther));
    } else if (kind == "link") {
        saved.filePath = QDir(m_folder->path()).filePath("link.flac");
        QVERIFY(QFile::link(file, saved.filePath));
    } else if (kind == "folder") {
        saved.filePath = QDir(m_folder->path()).filePath("folder.flac");
        QVERIFY(QDir().mkpath(saved.filePath));
    }
    showWindow({saved});
    OpenedUrls urls;

    QVERIFY(click(*m_window, 0, DownloadRow::Open));
    QCOMPARE(urls.urls, opened ? QList<QUrl>{QUrl::fromLocalFile(file)} : QList<QUrl>());
}

// "在文件夹中显示" hands the file to the folder shower, or opens the folder without one.
void TestDownloadsWindow::showInFolder() {
    DownloadRecord saved = song(61, "晴天", State::Completed);
    saved.filePath = makeFile("qingtian.flac");
    showWindow({saved});
    OpenedUrls urls;

    QVERIFY(click(*m_window, 0, DownloadRow::ShowInFolder));
    QCOMPARE(urls.urls, QList<QUrl>{QUrl::fromLocalFile(m_folder->path())});

    QStringList shown;
    m_window->setFolderShower([&shown](const QString &path) { shown << path; });
    QVERIFY(click(*m_window, 0, DownloadRow::ShowInFolder));
    QCOMPARE(shown, QStringList{saved.filePath});
    QCOMPARE(urls.urls.size(), 1);
}

// Tab goes on from an earlier line's buttons to the next line's; Space presses.
void TestDownloadsWindow::keyboardReachesEarlierLines() {
    DownloadRecord saved = song(71, "晴天", State::Completed);
    saved.filePath = makeFile("qingtian.flac");
    showWindow({saved, song(72, "夜曲", State::Interrupted)});
    QSignalSpy removed(m_window.get(), &DownloadsWindow::removeRequested);
    m_window->list()->setFocus();

    // 打开, 在文件夹中显示, 从列表中删除, 删除文件; then 重试 and 从列表中删除.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(m_window->list(), Qt::Key_Tab);
    QTest::keyClick(m_window->list(), Qt::Key_Space);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(0).toLongLong(), 72);

    // The pressed line is gone and with it the keyboard's place: Shift+Tab starts from the
    // last button, 删除文件, which asks, and is told no.
    OpenedUrls urls;
    BoxAnswerer answerer(QMessageBox::No);
    QTest::keyClick(m_window->list(), Qt::Key_Backtab);
    QTest::keyClick(m_window->list(), Qt::Key_Return);
    QCOMPARE(answerer.questions.size(), 1);
    QVERIFY(QFileInfo::exists(saved.filePath));
    QCOMPARE(urls.urls, QList<QUrl>());
}

// A line looks for its file once, and again when the window is shown again.
void TestDownloadsWindow::filesLookedForAgainWhenShown() {
    DownloadRecord saved = song(81, "晴天", State::Completed);
    saved.filePath = makeFile("qingtian.flac");
    showWindow({saved});
    QCOMPARE(lineText(*m_window, 0), "晴天 已完成");

    QVERIFY(QFile::remove(saved.filePath));
    QCOMPARE(lineText(*m_window, 0), "晴天 已完成");
    m_window->hide();
    m_window->show();
    QCOMPARE(lineText(*m_window, 0), "晴天 文件已不存在");
    QCOMPARE(buttonsOf(*m_window, 0), QList<DownloadRow::Button>{DownloadRow::Remove});
}

void TestDownloadsWindow::noteShownInTheLine() {
    Download *download = enqueue("晴天");
    showWindow({});
    QSignalSpy changed(download, &Download::stateChanged);
    download->setNote("此前已下载（FLAC）");
    QCOMPARE(changed.size(), 1);
    QCOMPARE(DownloadRow::of(*download).note, "此前已下载（FLAC）");
    download->setNote("此前已下载（FLAC）");
    QCOMPARE(changed.size(), 1);
}

int main(int argc, char *argv[]) {
    // Before the application, which may have GLib read where the trash is.
    const test::OwnHome home;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestDownloadsWindow test(home);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_downloadswindow.moc"
