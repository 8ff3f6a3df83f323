// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/soundrecord.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWebEngineDownloadRequest;

namespace quavrel {

// One file being saved by the browser, from the first request to its end, across the
// engine's resumptions and the user's retries. The data goes to `partName` beside the final
// name and is renamed when complete; DownloadManager and its parts drive the transitions
// through the steps below.
class Download : public QObject {
    Q_OBJECT

public:
    enum class State { Running, Completed, Failed, Cancelled };

    // Calls `done` with the address to save from, or with an empty one and the reason to
    // show (none: the asking was given up, and so is the download); at once or later.
    using AddressAnswer = std::function<void(const QUrl &address, const QString &failure)>;
    // Where to get the address again when the user retries: an address that expires is
    // asked for anew. What the asking needs may be made a child of `context`, the download
    // itself: it goes when the download goes.
    using AddressSource = std::function<void(QObject *context, const AddressAnswer &done)>;

    // What makes a download a song: the rate it was asked at ("flac", "320", …) and what
    // the file checker needs to finish it (not looked into here).
    struct Song {
        QString rate;
        QVariant facts;
    };
    // What a saved song is, as its file's tags (or its page) say; empty where not known.
    struct Tags {
        QString title;
        QString artist;
        QString album;
    };

    Download(const QUrl &address, const QString &folder, const QString &fileName,
             const QString &partName, QObject *parent = nullptr);

    // The address the download was started from.
    QUrl url() const { return m_url; }
    // What the caller called it, shown until the server's name is known; may be empty.
    QString label() const { return m_label; }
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
    // When it last completed, failed or was cancelled (UTC); invalid while it runs.
    QDateTime endedAt() const { return m_endedAt; }
    // Not yet completed, failed or cancelled: transferring, paused, queued or reconnecting.
    bool isUnfinished() const { return m_state == State::Running; }
    // Running but held by the user.
    bool isPaused() const { return m_paused; }
    // Running, but waiting for a batch transfer to end before it starts.
    bool isQueued() const { return m_queued; }
    // Running, but the transfer broke and is being taken up again.
    bool isReconnecting() const { return m_reconnecting; }
    // Running, the transfer whole, its file being judged before it is named.
    bool isChecking() const { return m_checking; }
    // The rate a song was asked at ("flac", "320", …); empty for any other download.
    QString rate() const { return m_song.rate; }
    const Song &song() const { return m_song; }
    // What the checker made of a saved song's file: its quality, and whether it is less than
    // was asked for. Empty for any other.
    QString quality() const { return m_quality; }
    QString qualityWarning() const { return m_qualityWarning; }
    // What its sound showed: length, and a lossless file's spectrum and verdict.
    const SoundRecord &sound() const { return m_sound; }
    void setSound(const SoundRecord &sound) { m_sound = sound; }
    // A word from the caller shown in the line, such as that the song was saved before.
    QString note() const { return m_note; }
    void setNote(const QString &note);
    // Of a saved song; empty for any other.
    const Tags &tags() const { return m_tags; }
    // Of a song saved again to better a file: whether what arrived may take that file's place,
    // and if not, why, as the user is told.
    bool replacesOld() const { return m_replacesOld; }
    QString oldKeptBecause() const { return m_oldKeptBecause; }
    // The server's validator of the partial file (ETag or Last-Modified), when the transfer
    // is our own; empty when not known.
    QString validator() const { return m_validator; }
    void setValidator(const QString &validator) { m_validator = validator; }
    // Failed on a file that the same song at a lower rate may better (see FileVerdict).
    bool lowerRateMayHelp() const { return m_lowerRateMayHelp; }
    void setLowerRateMayHelp(bool mayHelp) { m_lowerRateMayHelp = mayHelp; }
    // Failed, and "重试" can start it again.
    bool canRetry() const { return m_state == State::Failed && m_retryable; }
    QWebEngineDownloadRequest *request() const;

    void cancel();
    void pause();
    void resume();
    void retry();

    // What the manager's parts do with a download, each a step of its life.

    // Listed before it starts: what the caller calls it and what it is, for a batch.
    void setLabel(const QString &label) { m_label = label; }
    // Where to ask for the address when started again; a download with one is a song.
    void setSource(AddressSource source) { m_source = std::move(source); }
    const AddressSource &source() const { return m_source; }
    void setSong(const Song &song) { m_song = song; }
    // Later starts ask the source, if any.
    bool hasStarted() const { return m_startedOnce; }
    void markStarted() { m_startedOnce = true; }
    // The address the source answered with, asked for on this start.
    void setUrl(const QUrl &address) { m_url = address; }
    // The final and the partial name, once the server has suggested one.
    void setNames(const QString &fileName, const QString &partName);
    void setFileName(const QString &fileName) { m_fileName = fileName; }

    // The engine's request of this attempt; the engine keeps one id across its attempts of
    // one transfer, and the requests of earlier ones hear no more.
    void takeRequest(QWebEngineDownloadRequest *request);
    bool hasEngineId() const { return m_hasEngineId; }
    bool isEngineId(quint32 id) const { return m_hasEngineId && m_engineId == id; }
    // Hands every request of every attempt back to be deleted.
    void releaseRequests();

    void setProgress(qint64 received, qint64 total);
    // Keeps the length the server announced first; a later answer or more bytes than that
    // mean the file changed between attempts. Lengths after a start from the first byte
    // are the engine's stale ones and are not compared.
    void noteLength(qint64 received, qint64 total);
    // Whether the transfer that ended with `received` bytes is not the file first announced.
    bool lengthChanged(qint64 received) const;

    void setReconnecting(bool reconnecting);
    // Counts a break of the transfer: how many breaks in a row brought no byte further
    // than ever before (0 when this one did).
    int countBreak();
    // Reconnecting, and no byte awaited, until reconnectDue() after `ms`.
    void waitToReconnect(int ms);
    void setStallLimit(int ms);
    void restartStallClock();

    void setQueued(bool queued);
    // `check` is the check under way, given up with the download.
    void setChecking(bool checking, QObject *check = nullptr);
    bool isCheckedBy(const QObject *check) const { return m_check && m_check == check; }
    // The check has answered: it is no longer given up with the download.
    void checkAnswered() { m_check = nullptr; }
    // What the checker made of the whole file.
    void setJudgement(const QString &quality, const QString &warning, const Tags &tags,
                      bool replacesOld, const QString &oldKeptBecause);

    void finish(State state, const QString &fileName = {}, const QString &reason = {});
    // Saved as `fileName` in `folder`.
    void finishIn(const QString &folder, const QString &fileName);
    // Failed or cancelled; a failed one may be retried when `retryable`.
    void fail(State state, const QString &reason, bool retryable);
    void restart(const QString &partName);

signals:
    void progressChanged();
    void stateChanged();
    // For DownloadManager, which does the work.
    void cancelRequested();
    void retryRequested();
    // No byte arrived within the stall limit.
    void stalled();
    // The wait before taking up a broken transfer is over.
    void reconnectDue();

private:
    void sampleSpeed();

    QPointer<QWebEngineDownloadRequest> m_request;
    // The engine's objects of earlier attempts at the same transfer; they share its id.
    QList<QPointer<QWebEngineDownloadRequest>> m_spentRequests;
    QUrl m_url;
    QString m_label;
    QString m_folder;
    QString m_fileName;
    QString m_partName;
    QString m_validator;
    qint64 m_received = 0;
    qint64 m_total = -1;
    qint64 m_bytesPerSecond = 0;
    qint64 m_sampledBytes = 0;
    QElapsedTimer m_sampleClock;
    QTimer m_speedTimer;
    QTimer m_stallTimer;
    State m_state = State::Running;
    QString m_failureReason;
    QDateTime m_endedAt;
    bool m_paused = false;
    bool m_reconnecting = false;
    bool m_queued = false;
    bool m_checking = false;
    bool m_retryable = false;
    Song m_song;
    QString m_quality;
    QString m_qualityWarning;
    SoundRecord m_sound;
    QString m_note;
    Tags m_tags;
    bool m_replacesOld = false;
    QString m_oldKeptBecause;
    bool m_lowerRateMayHelp = false;
    QPointer<QObject> m_check; // the check under way, given up with it

    // Kept across the engine's attempts of one transfer.
    AddressSource m_source;
    bool m_startedOnce = false; // later starts ask `m_source`, if any
    quint32 m_engineId = 0;
    bool m_hasEngineId = false;
    qint64 m_expectedTotal = -1; // the length the server announced first
    bool m_lengthChanged = false;
    bool m_lengthsTrusted = true; // the engine's lengths are stale once it starts again
    qint64 m_mostReceived = 0;
    int m_resumesWithoutProgress = 0;
    QTimer m_reconnectTimer;
};

} // namespace quavrel
