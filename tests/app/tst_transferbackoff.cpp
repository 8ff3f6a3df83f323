// SPDX-License-Identifier: GPL-3.0-or-later
// A song's transfer turned away with "服务器出错" (the engine's word for 429, 503 and the
// other refusals it does not name) puts the service's wait later and is retried through its
// source, a few times; other failures and downloads that are no songs are left alone.
#include "app/transferbackoff.h"
#include "downloads/download.h"
#include "downloads/downloadmanager.h"
#include "http/serverwait.h"
#include "strings/uistrings.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>

#include <memory>

using namespace quavrel;

class TestTransferBackoff : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void retried_data();
    void retried();
    void givesUpAfterAFew();

private:
    Download *enqueue(bool song);

    // cleanup resets these in reverse order of creation: the manager first, then the profile it
    // was built on, then the folder.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<DownloadManager> m_manager;
    std::shared_ptr<ServerWait> m_wait;
    int m_asked = 0; // of the songs' source
};

void TestTransferBackoff::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_profile = std::make_unique<QWebEngineProfile>();
    m_manager = std::make_unique<DownloadManager>(m_profile.get());
    m_manager->setFolder(m_folder->path());
    // The starter does nothing, so no real transfer begins. The test drives a download's state
    // through fail() alone.
    m_manager->setStarter([](const QUrl &) {});
    // A fresh wait for each test, so that a delay pushed by one row cannot leak into the next.
    m_wait = std::make_shared<ServerWait>(0);
    m_asked = 0;
    // Parented to the manager, so it is deleted when cleanup resets the manager.
    new TransferBackoff(m_manager.get(), m_wait, m_manager.get());
}

void TestTransferBackoff::cleanup() {
    m_manager.reset();
    m_profile.reset();
    m_folder.reset();
}

Download *TestTransferBackoff::enqueue(bool song) {
    Download::AddressSource source;
    // Only a song gets an address source. Asking it just counts the request, and a non-song
    // download has none.
    if (song)
        source = [this](QObject *, const Download::AddressAnswer &) { ++m_asked; };
    return m_manager->enqueue(QUrl("http://127.0.0.1:9/a.mp3"), "a", source);
}

void TestTransferBackoff::retried_data() {
    QTest::addColumn<bool>("song");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("backsOff");
    QTest::newRow("song, server failed") << true << QString::fromUtf8(ui::ServerFailed) << true;
    QTest::newRow("song, refused") << true << QString::fromUtf8(ui::ServerRefused) << false;
    QTest::newRow("song, network") << true << QString::fromUtf8(ui::NetworkDisconnected)
                                   << false;
    QTest::newRow("no song, server failed") << false << QString::fromUtf8(ui::ServerFailed)
                                            << false;
}

void TestTransferBackoff::retried() {
    QFETCH(bool, song);
    QFETCH(QString, reason);
    QFETCH(bool, backsOff);
    Download *download = enqueue(song);
    QVERIFY(download);
    // The wait's resume time is compared with the time before the failure: a later time means the
    // wait was pushed back.
    const auto before = ServerWait::Clock::now();
    download->fail(Download::State::Failed, reason, true);
    // Gives the backoff's reaction to the failure time to run before the checks.
    QTest::qWait(50);
    QCOMPARE(m_wait->resumesAt() > before, backsOff);
    // A retried song is back to Running with its source asked once. Any other case stays Failed.
    QCOMPARE(download->state(),
             backsOff ? Download::State::Running : Download::State::Failed);
    QCOMPARE(m_asked, backsOff ? 1 : 0);
}

void TestTransferBackoff::givesUpAfterAFew() {
    Download *download = enqueue(true);
    // Each of the first MostRetries failures is retried, and the loop waits for Running again
    // before failing it once more.
    for (int i = 0; i < TransferBackoff::MostRetries; ++i) {
        download->fail(Download::State::Failed, QString::fromUtf8(ui::ServerFailed), true);
        QTRY_COMPARE(download->state(), Download::State::Running);
    }
    // One failure past the limit is left alone. The download stays Failed, and the source was
    // asked MostRetries times in all.
    download->fail(Download::State::Failed, QString::fromUtf8(ui::ServerFailed), true);
    QTest::qWait(50);
    QCOMPARE(download->state(), Download::State::Failed);
    QCOMPARE(m_asked, TransferBackoff::MostRetries);
}

QTEST_MAIN(TestTransferBackoff)
#include "tst_transferbackoff.moc"
