// Saving through the browser against `curl -o` of the same address, and the time from a
// click on "下载" to the browser starting the download. The server runs on its own thread.

#include "tests/support/localserver.h"
#include "tests/support/testhelpers.h"

#include "app/browserdownloads.h"
#include "app/shell.h"
#include "app/windowtemplates.h"
#include "downloads/downloadmanager.h"
#include "platform/browserview.h"
#include "platform/windowruntime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace quavrel;

namespace {

constexpr qint64 BigFile = 100LL * 1024 * 1024;

// A LocalServer living on its own thread, so that a blocking client can be served.
class ServerThread {
public:
    ServerThread() {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        onThread([this] { m_server = new LocalServer; });
    }
    ~ServerThread() {
        onThread([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    void setReply(const QByteArray &path, const LocalServer::Reply &reply) {
        onThread([=, this] { m_server->setReply(path, reply); });
    }
    QByteArray url(const QByteArray &path) const { return m_server->url(path); }
    quint16 port() const { return m_server->port(); }

private:
    template <typename F> void onThread(F f) {
        QMetaObject::invokeMethod(&m_anchor, f, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_anchor;
    LocalServer *m_server = nullptr;
};

ServerThread *server = nullptr;
double browserBytesPerSecond = 0;
double curlBytesPerSecond = 0;
double engineBytesPerSecond = 0;

void browserSave(benchmark::State &state) {
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    DownloadManager manager(&profile);
    QTemporaryDir warmUp;
    manager.setFolder(warmUp.path());
    page.download(QUrl(QString::fromLatin1(server->url("/file/42-flac.wav"))));
    test::spinUntil(
        [&] { return !manager.downloads().isEmpty() && !manager.downloads().last()->isRunning(); },
        30000);
    double seconds = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        manager.setFolder(folder.path());
        const qsizetype before = manager.downloads().size();
        QElapsedTimer clock;
        clock.start();
        page.download(QUrl(QString::fromLatin1(server->url("/big.wav"))));
        const bool done = test::spinUntil(
            [&] {
                const auto all = manager.downloads();
                return all.size() > before && !all.last()->isRunning();
            },
            120000);
        const double elapsed = clock.nsecsElapsed() / 1e9;
        Download *download = manager.downloads().last();
        if (!done || download->state() != Download::State::Completed ||
            QFileInfo(download->filePath()).size() != BigFile) {
            state.SkipWithError("the browser did not save the whole file");
            return;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    state.SetBytesProcessed(state.iterations() * BigFile);
    browserBytesPerSecond = state.iterations() * BigFile / seconds;
}

// The engine's own download handling with nothing of ours: where the browser's cost lies.
void bareEngineSave(benchmark::State &state) {
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QTemporaryDir folder;
    QPointer<QWebEngineDownloadRequest> current;
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile,
                     [&](QWebEngineDownloadRequest *request) {
                         request->setDownloadDirectory(folder.path());
                         request->setDownloadFileName(QString::number(request->id()));
                         request->accept();
                         current = request;
                     });
    page.download(QUrl(QString::fromLatin1(server->url("/file/42-flac.wav"))));
    test::spinUntil([&] { return current && current->isFinished(); }, 30000);
    double seconds = 0;
    for (auto _ : state) {
        current = nullptr;
        QElapsedTimer clock;
        clock.start();
        page.download(QUrl(QString::fromLatin1(server->url("/big.wav"))));
        const bool done = test::spinUntil([&] { return current && current->isFinished(); }, 120000);
        const double elapsed = clock.nsecsElapsed() / 1e9;
        if (!done || current->state() != QWebEngineDownloadRequest::DownloadCompleted) {
            state.SkipWithError("the engine did not save the file");
            return;
        }
        state.SetIterationTime(elapsed);
        QFile::remove(QDir(folder.path()).filePath(QString::number(current->id())));
        seconds += elapsed;
    }
    state.SetBytesProcessed(state.iterations() * BigFile);
    engineBytesPerSecond = state.iterations() * BigFile / seconds;
}

void curlSave(benchmark::State &state) {
    double seconds = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString target = folder.filePath("big.wav");
        QElapsedTimer clock;
        clock.start();
        const int status = QProcess::execute(
            "curl", {"-s", "-o", target, QString::fromLatin1(server->url("/big.wav"))});
        const double elapsed = clock.nsecsElapsed() / 1e9;
        if (status != 0 || QFileInfo(target).size() != BigFile) {
            state.SkipWithError("curl did not save the whole file");
            return;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    state.SetBytesProcessed(state.iterations() * BigFile);
    curlBytesPerSecond = state.iterations() * BigFile / seconds;
}

// From the click on "下载" (service asked on loopback) to the browser's download request.
void clickToDownloadStarted(benchmark::State &state) {
    QTemporaryDir folder;
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    WindowRuntime runtime;
    Shell shell(runtime, AppConfig::forHosts(host, host));
    shell.start();
    BrowserDownloads *downloads = shell.downloads();
    downloads->manager()->setFolder(folder.path());
    shell.state().currentSongId = "42";
    runtime.loadWindow(shell.qualityWindow(), false);
    auto *button =
        qobject_cast<QAbstractButton *>(runtime.component(shell.qualityWindow(), DownloadButton));

    int started = 0;
    QObject::connect(downloads->manager(), &DownloadManager::downloadStarted, &runtime,
                     [&started] { ++started; });
    for (auto _ : state) {
        const int before = started;
        QElapsedTimer clock;
        clock.start();
        button->click();
        if (!test::spinUntil([&] { return started > before; }, 10000)) {
            state.SkipWithError("no download started");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        test::spinUntil(
            [&] {
                const auto all = downloads->manager()->downloads();
                return !all.last()->isRunning();
            },
            10000);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    ServerThread thread;
    server = &thread;

    QByteArray big(BigFile, Qt::Uninitialized);
    for (qint64 i = 0; i < BigFile; ++i)
        big[i] = char(i * 31 + (i >> 12));
    server->setReply("/big.wav", {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n", big});
    server->setReply(
        "/bdmusic?id=42&action=getSongURL&rate=flac",
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", server->url("/file/42-flac.wav")});
    server->setReply("/file/42-flac.wav",
                     {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n", QByteArray(4096, 'w')});

    benchmark::RegisterBenchmark("SaveThroughBrowser/100MiB", browserSave)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BareEngine/100MiB", bareEngineSave)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CurlDashO/100MiB", curlSave)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ClickToDownloadStarted", clickToDownloadStarted)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (browserBytesPerSecond > 0 && curlBytesPerSecond > 0 && engineBytesPerSecond > 0)
        std::printf("throughput: browser / curl -o %.2f, browser / engine alone %.2f\n",
                    browserBytesPerSecond / curlBytesPerSecond,
                    browserBytesPerSecond / engineBytesPerSecond);
    return 0;
}
