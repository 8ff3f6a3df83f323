// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "song/songurlservice.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace quavrel {

// Asks the song-URL service without holding up the event loop and without nesting one:
// the request is the single-song request, byte for byte and with the same limits, made on
// a thread of its own. The shared CookieStore belongs to the GUI thread (the browser's
// cookies are mirrored into it there), so the thread works on a copy taken when it starts,
// and what the reply changed in it is brought into the shared store here, on the GUI
// thread, before the answer is told. One request at a time, and none before the service's
// ServerWait lets it go: until then it waits on a timer, and cancel() ends the wait.
class SongUrlAsker : public QObject {
    Q_OBJECT
public:
    explicit SongUrlAsker(std::function<SongUrlService()> service, QObject *parent = nullptr);
    // Requests still running are given up; their threads end within a poll of the transfer.
    ~SongUrlAsker() override;

    bool isAsking() const { return m_thread != nullptr || m_held.isActive(); }
    // The answer comes through `answered`, later. Ignored while a request is being asked.
    void ask(const Text &id, const Text &rate);
    // The request being asked is given up without waiting for its thread: its answer is
    // never told, and the next may be asked at once.
    void cancel();

signals:
    void answered(const quavrel::SongUrlAnswer &answer);

private:
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    struct Ending {
        QThread *thread;
        StopFlag stop;
    };
    void endThread();
    void send();

    std::function<SongUrlService()> m_service;
    std::function<bool()> m_abandon;
    StopFlag m_stop;
    QThread *m_thread = nullptr;
    // Given-up requests whose threads have yet to end.
    std::vector<Ending> m_ending;
    // The service's `abandon` reads GUI-thread state; it is watched here and passed on.
    QTimer m_watch;
    // Holds the request until the service's ServerWait lets it go.
    QTimer m_held;
    Text m_id;
    Text m_rate;
};

} // namespace quavrel
