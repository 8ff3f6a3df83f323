// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/batchqueue.h"
#include "downloads/download.h"
#include "downloads/fileplacer.h"
#include "downloads/fileverdict.h"
#include "downloads/partialfile.h"
#include "downloads/rangedfetch.h"
#include "downloads/reconnector.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace quavrel {

// Saves what the browser downloads into one folder under the name the server suggests,
// never overwriting a file or the name of another running download. Partial data never
// carries the final name and is removed on failure, on cancel and when the manager goes.
//
// The engine takes up a broken transfer by itself and then asks for the same download again;
// that stays the same Download, with the same names. A transfer that broke after making
// progress is taken up again at once, one that did not after a growing wait, and one that
// receives nothing for the stall limit fails; a failed one can be retried by the user.
//
// Downloads of a batch take turns: a few transfer at once, the others wait in order.
//
// The manager wires the engine's download requests to its parts: FilePlacer names and
// places the files, Reconnector takes up broken transfers, BatchQueue gives the turns.
// RangedFetch takes up a partial file an earlier run left, which the engine cannot.
class DownloadManager : public QObject {
    Q_OBJECT

public:
    // Has the browser download an address.
    using Starter = std::function<void(const QUrl &address)>;

    // As the callers have always named them.
    using FileVerdict = quavrel::FileVerdict;
    using FileChecker = quavrel::FileChecker;

    explicit DownloadManager(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~DownloadManager() override;

    // The user's download folder unless set; created when the first download starts.
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }
    // Without a starter nothing can be started here or retried.
    void setStarter(Starter starter) { m_starter = std::move(starter); }
    // Without a checker a song's file is named as soon as it is whole, as any other.
    void setFileChecker(FileChecker checker) { m_placer.setFileChecker(std::move(checker)); }
    // Kept within FewestBatchTransfers and MostBatchTransfers. A raised limit starts waiting
    // downloads at once; a lowered one lets running transfers finish and holds back the next.
    void setBatchTransfers(int limit) { m_batch.setLimit(limit); }
    int batchTransfers() const { return m_batch.limit(); }
    // 60 s unless set.
    void setStallLimit(std::chrono::milliseconds limit) { m_reconnector.setStallLimit(limit); }
    // The first wait before a transfer that broke without progress is taken up again; it
    // doubles with each further attempt. 1 s unless set.
    void setReconnectDelay(std::chrono::milliseconds delay) { m_reconnector.setFirstDelay(delay); }

    // Has the browser save `address`. `source`, when given, is asked for the address again
    // when the user retries; otherwise the same address is requested. A download with a
    // source is a song: its file is judged by the checker, against `song`, before it is named.
    void start(const QUrl &address, Download::AddressSource source = {},
               const Download::Song &song = {});
    // As start(), as one of a batch: listed at once under `label`, it waits until fewer
    // than batchTransfers() batch downloads transfer, in the order given. Null without a
    // starter. Without an address, `source` is asked for one when its turn comes.
    Download *enqueue(const QUrl &address, const QString &label,
                      Download::AddressSource source = {}, const Download::Song &song = {});

    // The download next enqueued for `address` takes up its transfer from `partial`, a file
    // an earlier run left in the folder, when the server gives the rest of the same file;
    // else it starts from the first byte and the partial file goes. Either way the file is
    // the download's from then on.
    void offerPartial(const QUrl &address, const PartialFile &partial);
    // The partial offered for `address` and not taken by a download; it stays the caller's.
    PartialFile withdrawPartial(const QUrl &address);

    QList<Download *> downloads() const { return m_downloads; }
    // Where the unfinished downloads keep their partial files: each one's partial path, and
    // the engine's beside it. Files of these names are in use.
    QStringList partialPaths() const;
    // Cancels every running download, waiting ones first, and removes its partial file, and
    // any partial file that could not be removed before (a folder that had turned read-only).
    void cancelAll();

signals:
    // A download has its row: started, queued to take its turn, or failed at once.
    void downloadAdded(quavrel::Download *download);
    // The manager is going (with the program): what still runs is cancelled next.
    void closing();

private:
    // A download the manager has asked the browser for and not yet seen.
    struct Pending {
        QPointer<Download> retried; // null for a new download
        bool isRetry = false;       // of a download listed already, started or not
        Download::AddressSource source;
        QUrl address;
        Download::Song song;
    };

    void onDownloadRequested(QWebEngineDownloadRequest *request);
    Download *knownDownload(const QWebEngineDownloadRequest *request) const;
    bool namesOurPartial(const QString &suggested) const;
    Download *newDownload(const QUrl &address, const QString &folder, const QString &fileName);
    void adopt(QWebEngineDownloadRequest *request, const Pending &pending);
    void nameAfterServer(Download *download, const QWebEngineDownloadRequest *request);
    void attach(Download *download, QWebEngineDownloadRequest *request);
    void requestStart(const QUrl &address, const Pending &pending);
    void onProgress(Download *download);
    void onRequestStateChanged(Download *download);
    void retry(Download *download);
    void launch(Download *download);
    void keepPartial(Download *download, const PartialFile &partial);
    void takeUp(Download *download);
    void tookUp(Download *download, RangedFetch::End end);
    void placed(Download *download);
    void fail(Download *download, Download::State state, const QString &reason);

    QString m_folder;
    Starter m_starter;
    QList<Download *> m_downloads;
    FilePlacer m_placer{m_downloads};
    Reconnector m_reconnector{m_downloads};
    BatchQueue m_batch{[this](Download *download) { launch(download); }};
    QHash<QString, Pending> m_pending; // by the tag in the address's fragment
    QHash<QUrl, PartialFile> m_offered;
    QHash<Download *, PartialFile> m_partials;          // to be taken up at their start
    QHash<Download *, QPointer<RangedFetch>> m_fetches; // taking up a partial file
};

} // namespace quavrel
