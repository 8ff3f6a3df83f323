#include "downloads/downloadmanager.h"

#include "downloads/downloadname.h"
#include "downloads/downloadreason.h"
#include "strings/uistrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace quavrel {

namespace {

const QString PartSuffix = QStringLiteral(".part");
// The engine writes to "<name given>.download" and renames it to the name given, replacing
// any file there; the name given is therefore a reserved partial name, never the final one.
const QString EngineSuffix = QStringLiteral(".download");
// The engine may report a lost transfer only as a reason while it tries to resume it, and
// then never leave the running state; a reason that stays this long ends the download.
constexpr int InterruptGraceMs = 3000;
// A rename may lose a race with another program creating the same name.
constexpr int RenameAttempts = 20;

bool existsOnDisk(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

DownloadManager::DownloadManager(QWebEngineProfile *profile, QObject *parent)
    : QObject(parent)
    , m_folder(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)) {
    connect(profile, &QWebEngineProfile::downloadRequested, this,
            &DownloadManager::onDownloadRequested);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DownloadManager::cancelAll);
}

DownloadManager::~DownloadManager() {
    cancelAll();
}

void DownloadManager::cancelAll() {
    for (Download *download : std::as_const(m_downloads)) {
        if (download->isRunning())
            fail(download, Download::State::Cancelled, {});
    }
}

bool DownloadManager::nameTaken(const QString &folder, const QString &name,
                                const Download *except) const {
    if (existsOnDisk(QDir(folder).filePath(name)))
        return true;
    for (const Download *other : m_downloads) {
        if (other == except || !other->isRunning() || other->folder() != folder)
            continue;
        if (other->fileName() == name || other->partName() == name ||
            other->partName() + EngineSuffix == name)
            return true;
    }
    return false;
}

Download *DownloadManager::restarted(const QWebEngineDownloadRequest *request) const {
    for (Download *download : m_downloads) {
        const QWebEngineDownloadRequest *earlier = download->request();
        if (download->isRunning() && earlier && earlier != request &&
            earlier->id() == request->id())
            return download;
    }
    return nullptr;
}

void DownloadManager::onDownloadRequested(QWebEngineDownloadRequest *request) {
    // When the engine restarts a transfer that broke off, Qt asks again with a new request
    // under the same id: the same download goes on, under the names it was given.
    if (Download *download = restarted(request)) {
        disconnect(download->request(), nullptr, download, nullptr);
        download->setRequest(request);
        follow(download, request);
        return;
    }

    const QString folder = m_folder;
    const auto taken = [&](const QString &name) { return nameTaken(folder, name, nullptr); };
    const QString fileName =
        freeDownloadName(cleanDownloadName(request->suggestedFileName()), taken);
    const QString partName = freeDownloadName(fileName + PartSuffix, [&](const QString &name) {
        return taken(name) || taken(name + EngineSuffix);
    });

    auto *download = new Download(request, folder, fileName, partName, this);
    m_downloads.append(download);

    if (!QDir().mkpath(folder)) {
        request->cancel();
        emit downloadStarted(download);
        download->finish(Download::State::Failed, {}, QString::fromUtf8(ui::FolderNotCreated));
        return;
    }

    follow(download, request);
    emit downloadStarted(download);
}

void DownloadManager::follow(Download *download, QWebEngineDownloadRequest *request) {
    request->setDownloadDirectory(download->folder());
    request->setDownloadFileName(download->partName());
    const auto progress = [download, request] {
        download->setProgress(request->receivedBytes(), request->totalBytes());
    };
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, download, progress);
    connect(request, &QWebEngineDownloadRequest::totalBytesChanged, download, progress);
    connect(request, &QWebEngineDownloadRequest::stateChanged, download,
            [this, download] { onRequestStateChanged(download); });
    connect(request, &QWebEngineDownloadRequest::interruptReasonChanged, download,
            [this, download, request] {
                if (request->interruptReason() == QWebEngineDownloadRequest::NoReason)
                    return;
                QTimer::singleShot(InterruptGraceMs, download, [this, download] {
                    QWebEngineDownloadRequest *request = download->request();
                    if (download->isRunning() && request && !request->isFinished() &&
                        request->interruptReason() != QWebEngineDownloadRequest::NoReason)
                        fail(download, Download::State::Failed, downloadFailureReason(request));
                });
            });
    request->accept();
}

void DownloadManager::onRequestStateChanged(Download *download) {
    QWebEngineDownloadRequest *request = download->request();
    if (!request || !download->isRunning())
        return;
    download->setProgress(request->receivedBytes(), request->totalBytes());
    switch (request->state()) {
    case QWebEngineDownloadRequest::DownloadCompleted:
        complete(download);
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
        fail(download, Download::State::Cancelled, {});
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        fail(download, Download::State::Failed, downloadFailureReason(request));
        break;
    default:
        break;
    }
}

void DownloadManager::complete(Download *download) {
    const QString folder = download->folder();
    const auto taken = [&](const QString &name) { return nameTaken(folder, name, download); };
    for (int attempt = 0; attempt < RenameAttempts; ++attempt) {
        const QString fileName = freeDownloadName(download->fileName(), taken);
        // QFile::rename never replaces an existing file.
        if (QFile::rename(download->partPath(), QDir(folder).filePath(fileName))) {
            download->finish(Download::State::Completed, fileName);
            return;
        }
        if (!existsOnDisk(QDir(folder).filePath(fileName)))
            break;
    }
    fail(download, Download::State::Failed, QString::fromUtf8(ui::FileNotSaved));
}

void DownloadManager::fail(Download *download, Download::State state, const QString &reason) {
    download->finish(state, {}, reason);
    if (QWebEngineDownloadRequest *request = download->request()) {
        if (!request->isFinished())
            request->cancel();
    }
    QFile::remove(download->partPath());
    QFile::remove(download->partPath() + EngineSuffix);
}

} // namespace quavrel
