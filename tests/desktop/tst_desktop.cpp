// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopnotifier.h"
#include "desktop/filemanager.h"
#include "desktop/singleinstance.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"
#include "tests/support/sessionbus.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace quavrel;
using quavrel::test::FileManagerService;
using quavrel::test::Notification;
using quavrel::test::NotificationService;

namespace {

// Tests the desktop pieces against a private session bus that initTestCase starts. DesktopNotifier
// sends to a NotificationService on a separate connection, showInFileManager asks a
// FileManagerService or falls back to a callback, and SingleInstance is tried within one process
// and against a child process. Before each test, init opens three named connections (client,
// service, stranger) and fresh fake services, and cleanup disconnects them so the names can be
// reused. Bus delivery is asynchronous, so a test sends a Probe signal after the signal it is
// about and waits for it: once the probe arrives, the earlier signal has been handled. main runs
// the same executable as the child when ChildFolder is set in its environment.
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// The same string serves as the interface and as the bus name registered in registerNotifications.
const QString NotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString FileManagerName = QStringLiteral("org.freedesktop.FileManager1");

// Set to a folder, the test program is a second start of the program instead (see main).
constexpr char ChildFolder[] = "TST_DESKTOP_SINGLE_INSTANCE";

// A signal from the notifications path and interface; callers append its arguments with <<.
QDBusMessage signalMessage(const QString &name) {
    return QDBusMessage::createSignal(NotificationsPath, NotificationsInterface, name);
}

// The second start of the program, in its own process: says which it became.
int runChild() {
    // start() returns false when another instance already holds the folder; the child then reports
    // "secondary" and exits 0.
    SingleInstance instance(qEnvironmentVariable(ChildFolder));
    if (!instance.start()) {
        std::puts("secondary");
        return 0;
    }
    std::puts("primary");
    // Flushing before exec lets the parent's waitForReadyRead see the line, since the event loop
    // blocks until the process is killed.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

// Counts the Probe signals a sender sends after the signal a test is about: when its probe
// has arrived, so has what it sent before.
class ProbeListener : public QObject {
    Q_OBJECT
public:
    // Raised by probe(); compared with its value before a send.
    int probes = 0;
public slots:
    void probe() { ++probes; }
};

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void notifyReachesService();
    void actionInvoked_data();
    void actionInvoked();
    void noNotificationService();

    void showItems_data();
    void showItems();
    void fileManagerFallback_data();
    void fileManagerFallback();
    void noBus();

    void laterStartRaisesFirst_data();
    void laterStartRaisesFirst();
    void hostileClientsDropped_data();
    void hostileClientsDropped();
    void crashedPrimaryTakenOver();

private:
    void registerNotifications();
    void registerFileManager();
    // Sends the Probe signal from `sender` and waits for it to arrive.
    void probe(QDBusConnection &sender);
    std::unique_ptr<QProcess> startChild(const QString &folder);

    // Runs a dbus-daemon of its own, so the tests never touch the user's session bus.
    test::SessionBus m_bus;
    QString m_address;
    // Empty until init connects it. Each test gets a new connection under the same name.
    QDBusConnection m_client{QString()};
    QDBusConnection m_service{QString()};
    QDBusConnection m_stranger{QString()};
    // Recreated for each test, so shown and asked start empty and refuse starts unset.
    std::unique_ptr<NotificationService> m_notifications;
    std::unique_ptr<FileManagerService> m_fileManager;
    std::unique_ptr<ProbeListener> m_probes;
};

void TestDesktop::initTestCase() {
    QVERIFY2(m_bus.start(), "dbus-daemon (package dbus-daemon) is needed");
    m_address = m_bus.address();
}

void TestDesktop::init() {
    // Qt hands back an existing connection for a name that is still open, which is why cleanup
    // must disconnect all three.
    m_client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
    m_service = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
    m_stranger = QDBusConnection::connectToBus(m_address, QStringLiteral("stranger"));
    QVERIFY(m_client.isConnected() && m_service.isConnected() && m_stranger.isConnected());
    m_notifications = std::make_unique<NotificationService>();
    m_fileManager = std::make_unique<FileManagerService>();
    m_probes = std::make_unique<ProbeListener>();
    // An empty service matches Probe from any sender, including the stranger.
    QVERIFY(m_client.connect(QString(), NotificationsPath, NotificationsInterface,
                             QStringLiteral("Probe"), m_probes.get(), SLOT(probe())));
}

void TestDesktop::cleanup() {
    // The handles are dropped before disconnectFromBus so that no test keeps a closed connection.
    m_client = QDBusConnection(QString());
    m_service = QDBusConnection(QString());
    m_stranger = QDBusConnection(QString());
    for (const char *name : {"client", "service", "stranger"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    m_notifications.reset();
    m_fileManager.reset();
    m_probes.reset();
}

void TestDesktop::cleanupTestCase() {}

void TestDesktop::registerNotifications() {
    // ExportAllSlots makes every slot of the fake service callable over the bus.
    QVERIFY(m_service.registerObject(NotificationsPath, m_notifications.get(),
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(m_service.registerService(NotificationsInterface));
}

void TestDesktop::registerFileManager() {
    QVERIFY(m_service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                     m_fileManager.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(m_service.registerService(FileManagerName));
}

void TestDesktop::probe(QDBusConnection &sender) {
    const int before = m_probes->probes;
    QVERIFY(sender.send(signalMessage(QStringLiteral("Probe"))));
    // Waits up to QTRY's default timeout for exactly one more probe.
    QTRY_COMPARE(m_probes->probes, before + 1);
}

void TestDesktop::notifyReachesService() {
    registerNotifications();
    DesktopNotifier notifier(m_client);
    // A Chinese file name checks that the text crosses the bus intact as UTF-8.
    const QString body = utf8(ui::SongFinishedNotice).arg(QStringLiteral("周杰伦 - 晴天.flac"));
    notifier.notify(QStringLiteral("Quavrel"), body);
    QTRY_COMPARE(m_notifications->shown.size(), 1);
    const Notification &shown = m_notifications->shown.first();
    QCOMPARE(shown.appName, QStringLiteral("Quavrel"));
    QCOMPARE(shown.summary, QStringLiteral("Quavrel"));
    QCOMPARE(shown.body, body);
    // Actions come as key and label pairs: "default" with the label for opening the downloads
    // window.
    QCOMPARE(shown.actions,
             QStringList({QStringLiteral("default"), utf8(ui::OpenDownloadsWindow)}));
}

void TestDesktop::actionInvoked_data() {
    QTest::addColumn<bool>("fromService");
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("activated");

    // The first id the fake service hands out, which the one notify below must receive. ours + 100
    // stands for another program's notification.
    const uint ours = NotificationService::FirstId;
    const QString clicked = QStringLiteral("default");
    QTest::newRow("ours clicked") << true << ours << clicked << true;
    QTest::newRow("another program's") << true << ours + 100 << clicked << false;
    QTest::newRow("ours, other action") << true << ours << QStringLiteral("dismiss") << false;
    QTest::newRow("ours, from a stranger") << false << ours << clicked << false;
}

void TestDesktop::actionInvoked() {
    QFETCH(bool, fromService);
    QFETCH(uint, id);
    QFETCH(QString, action);
    QFETCH(bool, activated);

    registerNotifications();
    DesktopNotifier notifier(m_client);
    QSignalSpy spy(&notifier, &DesktopNotifier::activated);
    notifier.notify(QStringLiteral("a"), QStringLiteral("b"));
    QTRY_COMPARE(m_notifications->shown.size(), 1);
    probe(m_service); // after the reply: the notifier knows its id now

    QDBusConnection &sender = fromService ? m_service : m_stranger;
    QVERIFY(sender.send(signalMessage(QStringLiteral("ActionInvoked")) << id << action));
    // The probe goes from the same sender, so the ActionInvoked sent before it has been handled
    // when the spy is read.
    probe(sender);
    QCOMPARE(spy.size(), activated ? 1 : 0);
}

void TestDesktop::noNotificationService() {
    DesktopNotifier notifier(m_client);
    QSignalSpy spy(&notifier, &DesktopNotifier::activated);
    notifier.notify(QStringLiteral("a"), QStringLiteral("b"));
    // The bus takes a connection's messages in order: the call has met no service by now.
    QVERIFY(!m_client.interface()->isServiceRegistered(NotificationsInterface));

    // A service that comes later is asked for later notifications only.
    registerNotifications();
    // Only this second notification may reach the service; the first must not be retried when the
    // service appears.
    notifier.notify(QStringLiteral("c"), QStringLiteral("d"));
    QTRY_COMPARE(m_notifications->shown.size(), 1);
    QCOMPARE(m_notifications->shown.first().summary, QStringLiteral("c"));
    QCOMPARE(spy.size(), 0);
}

void TestDesktop::noBus() {
    // No bus listens on this path, so the connection stays disconnected.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    {
        // A notifier on a dead connection must survive being built, used and destroyed.
        DesktopNotifier notifier(none);
        notifier.notify(QStringLiteral("a"), QStringLiteral("b"));
    }
    QList<QUrl> opened;
    showInFileManager(
        QStringLiteral("/music/song.flac"), [&opened](const QUrl &url) { opened.append(url); },
        none);
    // Without a bus, the fallback opens the file's folder, "/music", as a file URL.
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("file:///music"))});
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

void TestDesktop::showItems_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("song.mp3");
    QTest::newRow("Chinese and spaces") << QStringLiteral("周杰伦 - 晴天.flac");
    // '#', '?' and "%20" would read as a fragment, a query or an escape unless the URI encodes
    // them.
    QTest::newRow("URL characters") << QStringLiteral("a#b?c%20d.ogg");
}

void TestDesktop::showItems() {
    QFETCH(QString, name);
    registerFileManager();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    int fallbacks = 0;
    showInFileManager(
        path, [&fallbacks](const QUrl &) { ++fallbacks; }, m_client);
    QTRY_COMPARE(m_fileManager->asked.size(), 1);
    const QStringList uris = m_fileManager->asked.first();
    QCOMPARE(uris.size(), 1);
    // StrictMode rejects a URI with characters left unencoded.
    const QUrl url(uris.first(), QUrl::StrictMode);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("file"));
    // Decoding the URI must give back the exact absolute path that was asked for.
    QCOMPARE(url.toLocalFile(), QFileInfo(path).absoluteFilePath());
    QCOMPARE(fallbacks, 0);
}

void TestDesktop::fileManagerFallback_data() {
    QTest::addColumn<bool>("service");
    QTest::newRow("no file manager") << false;
    QTest::newRow("file manager refuses") << true;
}

void TestDesktop::fileManagerFallback() {
    QFETCH(bool, service);
    if (service) {
        registerFileManager();
        m_fileManager->refuse = true;
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QList<QUrl> opened;
    showInFileManager(
        folder.filePath(QStringLiteral("song.flac")),
        [&opened](const QUrl &url) { opened.append(url); }, m_client);
    // Whether the service is missing or refuses, the fallback gets the file's folder once.
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), QUrl::fromLocalFile(QFileInfo(folder.path()).absoluteFilePath()));
    // A refusing service is still asked first, once; a missing one is never asked.
    QCOMPARE(m_fileManager->asked.size(), service ? 1 : 0);
}

std::unique_ptr<QProcess> TestDesktop::startChild(const QString &folder) {
    // Copies this process's environment and adds ChildFolder, so the same executable starts in
    // child mode. It returns without waiting.
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildFolder), folder);
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(), {});
    return child;
}

void TestDesktop::laterStartRaisesFirst_data() {
    QTest::addColumn<bool>("otherProcess");
    QTest::newRow("same process") << false;
    QTest::newRow("other process") << true;
}

void TestDesktop::laterStartRaisesFirst() {
    QFETCH(bool, otherProcess);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SingleInstance first(folder.path());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    QVERIFY(first.start());
    QVERIFY(first.isPrimary());

    if (otherProcess) {
        const auto child = startChild(folder.path());
        QVERIFY(child->waitForFinished());
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
        // The child's output says it found a primary and deferred to it.
        QCOMPARE(child->readAllStandardOutput().trimmed(), QByteArray("secondary"));
    } else {
        SingleInstance second(folder.path());
        QVERIFY(!second.start());
        QVERIFY(!second.isPrimary());
    }
    // Either kind of second start makes the first raise exactly once.
    QTRY_COMPARE(raised.size(), 1);
}

void TestDesktop::hostileClientsDropped_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("raises");
    QTest::newRow("nothing") << QByteArray() << 0;
    QTest::newRow("garbage") << QByteArray("hello, primary\n") << 0;
    QTest::newRow("wrong case") << QByteArray("RAISE\n") << 0;
    QTest::newRow("half a message") << QByteArray("rai") << 0;
    // 8 MiB without the message; the primary must drop the client without a raise.
    QTest::newRow("megabytes") << QByteArray(8 * 1024 * 1024, 'x') << 0;
    // A proper message followed by junk: one raise, and the connection is still dropped.
    QTest::newRow("message, then megabytes")
        << QByteArray(SingleInstance::RaiseMessage) + QByteArray(8 * 1024 * 1024, 'r') << 1;
}

void TestDesktop::hostileClientsDropped() {
    QFETCH(QByteArray, sent);
    QFETCH(int, raises);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SingleInstance primary(folder.path());
    // 200 ms lets the silent and half-message rows end quickly.
    primary.setClientTimeout(200);
    QSignalSpy raised(&primary, &SingleInstance::raiseRequested);
    QVERIFY(primary.start());

    QLocalSocket client;
    client.connectToServer(primary.serverName());
    QVERIFY(client.waitForConnected());
    client.write(sent);
    // Every row ends with the primary closing the connection.
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(raised.size(), raises);

    // The primary still answers a proper second start.
    SingleInstance second(folder.path());
    QVERIFY(!second.start());
    // The earlier client must not have stopped the server from handling a later start.
    QTRY_COMPARE(raised.size(), raises + 1);
}

void TestDesktop::crashedPrimaryTakenOver() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto crashed = startChild(folder.path());
    QVERIFY(crashed->waitForReadyRead());
    QCOMPARE(crashed->readLine().trimmed(), QByteArray("primary"));
    crashed->kill(); // SIGKILL: the lock file and the socket stay behind
    QVERIFY(crashed->waitForFinished());
    // Two entries remain in the folder after the kill.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::System).size(), 2);

    SingleInstance first(folder.path());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    // A new start must take over despite the files left behind, and then serve a later start.
    QVERIFY(first.start());
    SingleInstance second(folder.path());
    QVERIFY(!second.start());
    QTRY_COMPARE(raised.size(), 1);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Set only in processes that startChild launches.
    if (qEnvironmentVariableIsSet(ChildFolder))
        return runChild();
    TestDesktop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
