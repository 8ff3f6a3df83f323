#include "downloads/download.h"

#include <QDir>
#include <QWebEngineDownloadRequest>

namespace quavrel {

Download::Download(QWebEngineDownloadRequest *request, const QString &folder,
                   const QString &fileName, const QString &partName, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_url(request ? request->url() : QUrl())
    , m_folder(folder)
    , m_fileName(fileName)
    , m_partName(partName) {
    m_sampleClock.start();
    m_speedTimer.setInterval(1000);
    connect(&m_speedTimer, &QTimer::timeout, this, &Download::sampleSpeed);
    m_speedTimer.start();
}

QString Download::filePath() const {
    return QDir(m_folder).filePath(m_fileName);
}

QWebEngineDownloadRequest *Download::request() const {
    return m_request.data();
}

void Download::setRequest(QWebEngineDownloadRequest *request) {
    m_request = request;
}

QString Download::partPath() const {
    return QDir(m_folder).filePath(m_partName);
}

void Download::cancel() {
    if (m_state == State::Running && m_request)
        m_request->cancel();
}

void Download::setProgress(qint64 received, qint64 total) {
    if (received == m_received && total == m_total)
        return;
    m_received = received;
    m_total = total;
    emit progressChanged();
}

void Download::finish(State state, const QString &fileName, const QString &reason) {
    if (m_state != State::Running)
        return;
    m_speedTimer.stop();
    m_bytesPerSecond = 0;
    m_state = state;
    if (!fileName.isEmpty())
        m_fileName = fileName;
    m_failureReason = reason;
    emit stateChanged();
}

void Download::sampleSpeed() {
    const qint64 elapsed = m_sampleClock.restart();
    if (elapsed <= 0)
        return;
    m_bytesPerSecond = (m_received - m_sampledBytes) * 1000 / elapsed;
    m_sampledBytes = m_received;
    emit progressChanged();
}

} // namespace quavrel
