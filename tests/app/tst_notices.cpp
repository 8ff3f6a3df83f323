// SPDX-License-Identifier: GPL-3.0-or-later
// What the program tells the desktop, on a message bus of the test's own with a stand-in
// notification service and file manager: a batch's end, each song saved when asked for, a
// click that brings the downloads window, and "在文件夹中显示" through the file manager.
#include "tests/app/flowfixture.h"
#include "tests/support/sessionbus.h"

#include "album/batchwindow.h"
#include "album/songbatches.h"
#include "downloads/downloadrow.h"
#include "downloads/downloadswindow.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace quavrel;

namespace {

const QByteArray PlainText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";

// Sets up both replies a saved song needs: the lookup /bdmusic?id=<id>&action=getSongURL&rate=flac
// answers with the address of /file/<id>.wav, and that address answers as a WAV attachment named
// <id>.wav. For id "1" the file is 1.wav, the name the per-song notice shows. The id must not be
// empty, since at(0) reads its first byte.
void serveSong(FlowFixture &f, const QByteArray &id) {
    const QByteArray name = id + ".wav";
    f.server.setReply("/file/" + name,
                      {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Disposition: "
                       "attachment; filename=\"" +
                           name + "\"\r\n",
                       test::songBytes(20000, id.at(0))});
    f.server.setReply("/bdmusic?id=" + id + "&action=getSongURL&rate=flac",
                      {PlainText, f.server.url("/file/" + name)});
}

// Saves songs "1" (offered) and "2" (not offered) as a batch without fallback.
BatchWindow *runBatch(FlowFixture &f) {
    serveSong(f, "1");
    // Song 2's lookup answers with the text ERR1002 instead of an address, which gives the batch
    // its one failure, the "失败 1" of the expected notice.
    f.server.setReply("/bdmusic?id=2&action=getSongURL&rate=flac", {PlainText, "ERR1002"});
    BatchWindow *window =
        f.shell.batches()->open({{"1", QStringLiteral("one")}, {"2", QStringLiteral("two")}});
    window->fallbackBox()->setChecked(false);
    window->downloadButton()->click();
    return window;
}

} // namespace

class TestNotices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void batchEnd_data();
    void batchEnd();
    void clickBringsDownloads();
    void showInFolderAsksFileManager();

private:
    test::SessionBus m_bus;
    QDBusConnection m_service{QString()};
    std::unique_ptr<test::NotificationService> m_notifications;
    std::unique_ptr<test::FileManagerService> m_fileManager;
};

void TestNotices::initTestCase() {
    QVERIFY2(m_bus.start(), "dbus-daemon (package dbus-daemon) is needed");
    // The program's session bus is the test's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
}

void TestNotices::init() {
    m_service = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("service"));
    m_notifications = std::make_unique<test::NotificationService>();
    m_fileManager = std::make_unique<test::FileManagerService>();
    QVERIFY(m_service.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                     m_notifications.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(m_service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(m_service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                     m_fileManager.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(m_service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
}

void TestNotices::cleanup() {
    m_service = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    m_notifications.reset();
    m_fileManager.reset();
}

void TestNotices::batchEnd_data() {
    QTest::addColumn<bool>("notifySongs");
    QTest::addColumn<QStringList>("shown");
    // Song 1 is saved and song 2 fails, so the batch ends with 1 of 2 completed and 1 failed; with
    // notifySongs the saved song's own notice comes before this one.
    const QString end = QStringLiteral("批量下载已结束: 已完成 1 / 2，失败 1");
    QTest::newRow("the batch's end") << false << QStringList{end};
    QTest::newRow("each song too") << true << QStringList{QStringLiteral("歌曲已下载: 1.wav"), end};
}

// Told once, when every song has an outcome and every download has ended.
void TestNotices::batchEnd() {
    QFETCH(bool, notifySongs);
    QFETCH(QStringList, shown);
    FlowFixture f;
    Settings settings = f.shell.settings();
    settings.notifySongs = notifySongs;
    settings.downloadFolder = f.folder.path();
    f.shell.applySettings(settings);
    BatchWindow *window = runBatch(f);
    QTRY_COMPARE_WITH_TIMEOUT(m_notifications->shown.size(), shown.size(), 20000);
    QTest::qWait(200); // and no more
    QStringList got;
    // Each notice becomes "summary: body", the form of the data rows, so a missing, extra or
    // reordered notice shows in the comparison.
    for (const test::Notification &n : m_notifications->shown)
        got << n.summary + QStringLiteral(": ") + n.body;
    QCOMPARE(got, shown);
    // As this test expects, the label reaches 2 / 2 although one song failed, so it counts songs
    // with an outcome, not saved ones.
    QCOMPARE(window->progressLabel()->text(), QStringLiteral("已完成 2 / 2"));
}

void TestNotices::clickBringsDownloads() {
    FlowFixture f;
    runBatch(f);
    QTRY_COMPARE_WITH_TIMEOUT(m_notifications->shown.size(), 1, 20000);
    // Hiding the window first means only the click can make it visible again.
    DownloadsWindow *downloads = f.downloads()->window();
    downloads->hide();
    QDBusMessage clicked = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // ActionInvoked carries a notice id and an action key; "default" is the key the notification
    // specification gives a click on the notice itself.
    clicked << test::NotificationService::FirstId << QStringLiteral("default");
    QVERIFY(m_service.send(clicked));
    QTRY_VERIFY(downloads->isVisible());
}

// The saved song's line asks the file manager to show the file itself.
void TestNotices::showInFolderAsksFileManager() {
    FlowFixture f;
    runBatch(f);
    DownloadsWindow *window = f.downloads()->window();
    // Only one row is awaited, song 2 having failed at its lookup, so row 0 is the saved file once
    // it reaches Completed.
    QTRY_VERIFY_WITH_TIMEOUT(window->rowCount() == 1 &&
                                 window->downloadAt(0)->state() == Download::State::Completed,
                             20000);
    // The rectangle is in viewport coordinates, so the click goes to the list's viewport at its
    // center; an invalid rectangle would mean the row shows no such button.
    const QRect button = window->buttonRect(0, DownloadRow::OpenFolder);
    QVERIFY(button.isValid());
    QTest::mouseClick(window->list()->viewport(), Qt::LeftButton, {}, button.center());
    QTRY_COMPARE(m_fileManager->asked.size(), 1);
    QCOMPARE(m_fileManager->asked[0],
             QStringList{QUrl::fromLocalFile(window->downloadAt(0)->filePath()).toString()});
}

QTEST_MAIN(TestNotices)
#include "tst_notices.moc"
