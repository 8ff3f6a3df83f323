#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QWebEngineDownloadRequest;

namespace quavrel {

// One file being saved by the browser. The data goes to `partName` beside the final
// name and is renamed when complete; DownloadManager drives the transitions.
class Download : public QObject {
    Q_OBJECT

public:
    enum class State { Running, Completed, Failed, Cancelled };

    Download(QWebEngineDownloadRequest *request, const QString &folder, const QString &fileName,
             const QString &partName, QObject *parent = nullptr);

    QUrl url() const { return m_url; }
    QString folder() const { return m_folder; }
    QString fileName() const { return m_fileName; }
    QString partName() const { return m_partName; }
    QString filePath() const;
    QString partPath() const;
    qint64 receivedBytes() const { return m_received; }
    // -1 while the size is unknown.
    qint64 totalBytes() const { return m_total; }
    // Bytes received during the last second.
    qint64 bytesPerSecond() const { return m_bytesPerSecond; }
    State state() const { return m_state; }
    QString failureReason() const { return m_failureReason; }
    bool isRunning() const { return m_state == State::Running; }
    QWebEngineDownloadRequest *request() const;

    void cancel();

signals:
    void progressChanged();
    void stateChanged();

private:
    friend class DownloadManager;
    void setRequest(QWebEngineDownloadRequest *request);
    void setProgress(qint64 received, qint64 total);
    void finish(State state, const QString &fileName = {}, const QString &reason = {});
    void sampleSpeed();

    QPointer<QWebEngineDownloadRequest> m_request;
    QUrl m_url;
    QString m_folder;
    QString m_fileName;
    QString m_partName;
    qint64 m_received = 0;
    qint64 m_total = -1;
    qint64 m_bytesPerSecond = 0;
    qint64 m_sampledBytes = 0;
    QElapsedTimer m_sampleClock;
    QTimer m_speedTimer;
    State m_state = State::Running;
    QString m_failureReason;
};

} // namespace quavrel
