#pragma once

#include "downloads/download.h"

#include <QList>
#include <QObject>
#include <QString>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace quavrel {

// Saves what the browser downloads into one folder under the name the server suggests,
// never overwriting a file or the name of another running download. Partial data never
// carries the final name and is removed on failure, on cancel and when the manager goes.
class DownloadManager : public QObject {
    Q_OBJECT

public:
    explicit DownloadManager(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~DownloadManager() override;

    // The user's download folder unless set; created when the first download starts.
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }

    QList<Download *> downloads() const { return m_downloads; }
    // Cancels every running download and removes its partial file.
    void cancelAll();

signals:
    void downloadStarted(quavrel::Download *download);

private:
    void onDownloadRequested(QWebEngineDownloadRequest *request);
    // The running download that `request` restarts, if any.
    Download *restarted(const QWebEngineDownloadRequest *request) const;
    // Saves what `request` brings under the download's partial name, and follows it.
    void follow(Download *download, QWebEngineDownloadRequest *request);
    void onRequestStateChanged(Download *download);
    void complete(Download *download);
    void fail(Download *download, Download::State state, const QString &reason);
    bool nameTaken(const QString &folder, const QString &name, const Download *except) const;

    QString m_folder;
    QList<Download *> m_downloads;
};

} // namespace quavrel
