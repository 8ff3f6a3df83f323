// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/download/savers.h"

#include "tests/support/testhelpers.h"

#include "app/browserdownloads.h"
#include "app/shell.h"
#include "downloads/downloadmanager.h"
#include "platform/windowruntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <ctime>

namespace quavrel::bench {

namespace {

// Reads the calling thread's own CPU clock, so the difference taken around a save counts
// main-thread work only and leaves out the server's thread. For example, 2 s and 500,000,000 ns
// give 2.5.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Compares the file with the expected bytes piece by piece, so a large file is never read into a
// single buffer. A file that cannot be opened, or whose size differs, is false before any read. An
// empty expectation against an empty file skips the loop and is true.
bool sameBytes(const QString &path, const QByteArray &expected) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != expected.size())
        return false;
    // 16 << 20 is 16 MiB, so a 40 MiB expectation is checked as pieces of 16, 16 and 8 MiB; the
    // last slice is cut to what remains.
    constexpr qint64 Piece = 16 << 20;
    for (qint64 at = 0; at < expected.size(); at += Piece) {
        const QByteArray piece = file.read(Piece);
        if (piece != QByteArrayView(expected).sliced(at, qMin(Piece, expected.size() - at)))
            return false;
    }
    return true;
}

} // namespace

// The anchor moves to the thread before the thread starts, so every onThread lambda runs there and
// the LocalServer is created on that thread. Because the call blocks, m_url and m_port are already
// set when the constructor returns.
ServerThread::ServerThread() {
    m_anchor.moveToThread(&m_thread);
    m_thread.start();
    onThread([this] {
        m_server = new LocalServer;
        m_url = m_server->url("");
        m_port = m_server->port();
    });
}

// The server is deleted on its own thread while that thread's event loop still runs. Only then is
// the thread told to quit, because a blocking queued call to a thread with no running loop would
// never return.
ServerThread::~ServerThread() {
    onThread([this] { delete m_server; });
    m_thread.quit();
    m_thread.wait();
}

void ServerThread::setReply(const QByteArray &path, const LocalServer::Reply &reply) {
    // Path and reply are captured by copy, and the call returns only once the server holds them.
    onThread([=, this] { m_server->setReply(path, reply); });
}

qint64 ServerThread::bodyBytesSent() const {
    qint64 sent = 0;
    // Capturing `sent` by reference is sound because the blocking call returns only after the
    // lambda has written it.
    onThread([&] { sent = m_server->bodyBytesSent(); });
    return sent;
}

// Each tick records the time since the previous tick and keeps the largest. With a precise 1 ms
// interval, a 30 ms stall of the main loop shows up as a gap of about 30 ms.
LoopWatch::LoopWatch() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        m_largest = qMax(m_largest, now - m_last);
        m_last = now;
    });
}

// Resets both marks before the timer runs; m_last = 0 matches the clock that has just restarted.
void LoopWatch::start() {
    m_largest = 0;
    m_clock.start();
    m_last = 0;
    m_timer.start();
}

double LoopWatch::stop() {
    m_timer.stop();
    // Also counts the span from the last tick to now, so a stall that lasts until stop() is not
    // lost.
    return double(qMax(m_largest, m_clock.nsecsElapsed() - m_last)) / 1e6;
}

Run Saver::save(const ServerThread &server, const QByteArray &path, const QByteArray &expected) {
    QTemporaryDir folder;
    Run run;
    // Counts are read before and after the save, so bytes served for earlier saves on the same
    // server are not counted here.
    const qint64 sentBefore = server.bodyBytesSent();
    LoopWatch watch;
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    watch.start();
    // The address is the server's base URL with `path` appended, read as Latin-1.
    begin(QUrl(QString::fromLatin1(server.url(path))), folder.path());
    const bool finished = test::spinUntil([this] { return done(); }, 600000);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.largestGapMs = watch.stop();
    run.cpuSeconds = threadCpuSeconds() - cpuBefore;
    run.serverBytes = server.bodyBytesSent() - sentBefore;
    // The run counts as good only if the wait ended with done() true and the saved file holds
    // exactly `expected`.
    run.ok = finished && sameBytes(saved(), expected);
    return run;
}

QuavrelSaver::QuavrelSaver(quint16 port)
    : m_runtime(std::make_unique<WindowRuntime>()) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    m_shell = std::make_unique<Shell>(*m_runtime, AppConfig::forHosts(host, host));
    m_shell->start();
}

QuavrelSaver::~QuavrelSaver() = default;

void QuavrelSaver::begin(const QUrl &address, const QString &folder) {
    DownloadManager *manager = m_shell->downloads()->manager();
    manager->setFolder(folder);
    // Remembers how many downloads already exist, so done() can tell the new download from earlier
    // ones.
    m_before = manager->downloads().size();
    manager->start(address);
}

bool QuavrelSaver::done() const {
    const QList<Download *> all = m_shell->downloads()->manager()->downloads();
    // Relies on the new download being appended last. It is done once the list has grown past the
    // remembered count and that last entry is no longer unfinished.
    return all.size() > m_before && !all.last()->isUnfinished();
}

QString QuavrelSaver::saved() const {
    const Download *last = m_shell->downloads()->manager()->downloads().last();
    // Returns an empty path unless the download completed; opening an empty path fails, so
    // sameBytes then makes the run not ok.
    return last->state() == Download::State::Completed ? last->filePath() : QString();
}

BareEngineSaver::BareEngineSaver()
    : m_profile(std::make_unique<QWebEngineProfile>())
    , m_page(std::make_unique<QWebEnginePage>(m_profile.get())) {
    // Each request is saved in the chosen folder under its numeric id, and that path is kept for
    // saved(). Any finish, failed or not, sets the flag; whether the file is correct is left to
    // the byte check. The profile is the connection context, so the connection ends with the
    // profile.
    QObject::connect(m_profile.get(), &QWebEngineProfile::downloadRequested, m_profile.get(),
                     [this](QWebEngineDownloadRequest *request) {
                         request->setDownloadDirectory(m_folder);
                         request->setDownloadFileName(QString::number(request->id()));
                         m_path = QDir(m_folder).filePath(request->downloadFileName());
                         QObject::connect(request, &QWebEngineDownloadRequest::isFinishedChanged,
                                          m_profile.get(), [this] { m_finished = true; });
                         request->accept();
                     });
}

// The page goes first, before the profile it was created with.
BareEngineSaver::~BareEngineSaver() {
    m_page.reset();
    m_profile.reset();
}

void BareEngineSaver::begin(const QUrl &address, const QString &folder) {
    m_folder = folder;
    // Clears the flag so this save does not see the previous save's finish.
    m_finished = false;
    m_page->download(address);
}

bool BareEngineSaver::done() const {
    return m_finished;
}

QString BareEngineSaver::saved() const {
    return m_path;
}

void CurlSaver::begin(const QUrl &address, const QString &folder) {
    m_path = QDir(folder).filePath(QStringLiteral("file"));
    // QProcess::execute blocks until curl exits, so the whole transfer happens inside begin():
    // done() is true at once, and the event loop does not turn meanwhile. curl's own CPU time
    // belongs to another process and is not counted.
    QProcess::execute(QStringLiteral("curl"), {"-s", "-o", m_path, address.toString()});
}

} // namespace quavrel::bench
