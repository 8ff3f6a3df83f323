// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "album/songlinks.h"
#include "downloads/download.h"
#include "song/songurlservice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace quavrel {

class SongUrlAsker;

// Saves a list of songs: asks the song-URL service for one song at a time and hands each
// address to the saver. With fallback, a rate the service does not offer is asked again
// at the next lower one, and so is a song whose download failed on a file a lower rate may
// better (a trial clip): it is asked again once the song being asked has its answer, the
// batch running until it has. When the service asks to be asked later (429 or 503), the
// whole batch waits as its ServerWait says, and the song is asked again. It never touches
// AppState or QualityWindow.
class BatchRunner : public QObject {
    Q_OBJECT
public:
    enum class State { Waiting, Asking, Started, Unavailable, Failed, Stopped };
    struct Progress {
        State state = State::Waiting;
        int rate = 0;    // index into SongRates: being asked, or the one the download uses
        QString failure; // why it failed
        QPointer<Download> download; // once started, if the saver says which
    };
    // Saves `address` as `song`, asked at `rate`; `source` asks for the address again on a
    // retry. Returns the download, when there is one to follow.
    using Saver = std::function<Download *(const QUrl &address, const SongLink &song,
                                           Download::AddressSource source, const QString &rate)>;

    BatchRunner(std::function<SongUrlService()> service, Saver saver, QObject *parent = nullptr);
    void setSaver(Saver saver) { m_saver = std::move(saver); }

    // Starts with `rate` (an index into SongRates) for every song.
    void start(const QList<SongLink> &songs, int rate, bool fallback);
    // The songs not yet asked are not asked, and the one being asked is given up: its
    // answer, should it come, saves nothing. No song is asked again after this.
    void stop();

    bool isRunning() const { return m_running; }
    // What the batch was started with: the first rate asked (an index into SongRates), and
    // whether a rate not offered is asked again at the next lower one.
    int firstRate() const { return m_firstRate; }
    bool fallback() const { return m_fallback; }
    qsizetype count() const { return m_songs.size(); }
    // Songs that have an outcome: started, unavailable or failed.
    int doneCount() const;
    const SongLink &song(qsizetype index) const { return m_songs.at(index); }
    const Progress &progress(qsizetype index) const { return m_progress.at(index); }
    // Until when the service asked to be left alone, by this batch's asks or any other's;
    // in the past when it did not.
    std::chrono::steady_clock::time_point resumesAt() const;

    // Refusals in a row one song may meet before it fails.
    static constexpr int MostRefusals = 8;

signals:
    // The songs are set and the first is about to be asked.
    void started();
    // The song's progress changed, or that of its download.
    void songChanged(qsizetype index);
    // The service asked this batch to be left alone until resumesAt().
    void serverWaiting();
    void finished();

private:
    void askNext();
    void onAnswered(const SongUrlAnswer &answer);
    void onDownloadChanged(qsizetype index);
    void settle(State state, const QString &failure = {});
    void end();

    std::function<SongUrlService()> m_service;
    Saver m_saver;
    SongUrlAsker *m_asker;
    QList<SongLink> m_songs;
    QList<Progress> m_progress;
    // The song being asked, the next not asked yet, and those to be asked again first.
    qsizetype m_current = -1;
    int m_refusals = 0; // of the song being asked, in a row
    qsizetype m_next = 0;
    QList<qsizetype> m_again;
    int m_firstRate = 0;
    bool m_fallback = true;
    bool m_running = false;
    bool m_stopping = false;
};

} // namespace quavrel
