// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/batchrunner.h"

#include "http/serverwait.h"
#include "song/songaddresssource.h"
#include "song/songrates.h"
#include "song/songurlasker.h"

namespace quavrel {

BatchRunner::BatchRunner(std::function<SongUrlService()> service, Saver saver, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_saver(std::move(saver))
    , m_asker(new SongUrlAsker(m_service, this)) {
    connect(m_asker, &SongUrlAsker::answered, this, &BatchRunner::onAnswered);
}

void BatchRunner::start(const QList<SongLink> &songs, int rate, bool fallback) {
    if (m_running)
        return;
    m_songs = songs;
    m_progress = QList<Progress>(songs.size());
    m_firstRate = std::clamp(rate, 0, int(SongRates.size()) - 1);
    for (Progress &p : m_progress)
        p.rate = m_firstRate;
    m_fallback = fallback;
    m_current = -1;
    m_next = 0;
    m_again.clear();
    m_stopping = false;
    m_running = true;
    emit started();
    askNext();
}

void BatchRunner::stop() {
    // Stopped after the asking ended, too: a song whose file fails later is not asked again.
    m_stopping = true;
    if (!m_running)
        return;
    // The song being asked is given up too: nothing is saved once the user has stopped.
    if (m_asker->isAsking()) {
        m_asker->cancel();
        settle(State::Stopped);
    }
    end();
}

std::chrono::steady_clock::time_point BatchRunner::resumesAt() const {
    const auto wait = m_service().wait;
    return wait ? wait->resumesAt() : std::chrono::steady_clock::time_point();
}

int BatchRunner::doneCount() const {
    int done = 0;
    for (const Progress &p : m_progress)
        done +=
            p.state == State::Started || p.state == State::Unavailable || p.state == State::Failed;
    return done;
}

void BatchRunner::askNext() {
    if (m_stopping || (m_again.isEmpty() && m_next >= m_songs.size())) {
        end();
        return;
    }
    m_current = m_again.isEmpty() ? m_next++ : m_again.takeFirst();
    Progress &p = m_progress[m_current];
    p.state = State::Asking;
    m_refusals = 0;
    emit songChanged(m_current);
    m_asker->ask(m_songs[m_current].id, Text(SongRates[size_t(p.rate)].code));
}

void BatchRunner::onAnswered(const SongUrlAnswer &answer) {
    if (!m_running || m_current < 0 || m_current >= m_songs.size())
        return;
    Progress &p = m_progress[m_current];
    const SongLink &song = m_songs[m_current];
    using Kind = SongUrlAnswer::Kind;
    switch (answer.kind) {
    case Kind::Address: {
        const Text rate(SongRates[size_t(p.rate)].code);
        settle(State::Started);
        // "重试" asks again for the same song at the rate that gave this address.
        const qsizetype index = m_current;
        p.download = m_saver(answer.address, song, songAddressSource(m_service, song.id, rate),
                             QString::fromStdString(rate));
        if (p.download)
            connect(p.download, &Download::stateChanged, this,
                    [this, index] { onDownloadChanged(index); });
        break;
    }
    case Kind::RateUnavailable:
        if (m_fallback && p.rate + 1 < int(SongRates.size())) {
            ++p.rate;
            emit songChanged(m_current);
            m_asker->ask(song.id, Text(SongRates[size_t(p.rate)].code));
            return;
        }
        settle(State::Unavailable);
        break;
    case Kind::Abandoned:
        // The program is ending: nothing more is asked.
        m_stopping = true;
        settle(State::Stopped);
        break;
    case Kind::Busy:
        // Asked again once the service's wait is over; without one to keep it, or refused
        // again and again, the song fails rather than hammer the service.
        if (const auto wait = m_service().wait; wait && ++m_refusals <= MostRefusals) {
            emit serverWaiting();
            m_asker->ask(song.id, Text(SongRates[size_t(p.rate)].code));
            return;
        }
        settle(State::Failed, QString::fromUtf8(failureMessage(answer.kind)));
        break;
    case Kind::Unreachable:
    case Kind::NotAnAddress:
    case Kind::ProxyUnreachable:
    case Kind::ProxyLoginRefused:
        settle(State::Failed, QString::fromUtf8(failureMessage(answer.kind)));
        break;
    }
    askNext();
}

void BatchRunner::onDownloadChanged(qsizetype index) {
    Progress &p = m_progress[index];
    const Download *download = p.download;
    const bool again = m_fallback && !m_stopping && download &&
                       download->state() == Download::State::Failed &&
                       download->lowerRateMayHelp() && p.rate + 1 < int(SongRates.size());
    if (again) {
        // The failed download stays in the downloads window, with its reason; the song is
        // followed by the one at the lower rate from now on.
        p.download->disconnect(this);
        p.download = nullptr;
        ++p.rate;
        p.state = State::Waiting;
        m_again.append(index);
        // Running again before anyone hears of the change: the batch has not ended.
        const bool idle = !m_running;
        m_running = true;
        emit songChanged(index);
        if (idle)
            askNext();
        return;
    }
    emit songChanged(index);
}

void BatchRunner::settle(State state, const QString &failure) {
    Progress &p = m_progress[m_current];
    p.state = state;
    p.failure = failure;
    emit songChanged(m_current);
}

void BatchRunner::end() {
    if (!m_running)
        return;
    m_again.clear();
    for (qsizetype i = 0; i < m_songs.size(); ++i) {
        if (m_progress[i].state == State::Waiting || m_progress[i].state == State::Asking) {
            m_progress[i].state = State::Stopped;
            emit songChanged(i);
        }
    }
    m_running = false;
    emit finished();
}

} // namespace quavrel
