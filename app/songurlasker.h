#pragma once

#include "app/songurlservice.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace quavrel {

// Asks the song-URL service without holding up the event loop and without nesting one:
// the request is the single-song request, byte for byte and with the same limits, made on
// a thread of its own. The shared CookieStore belongs to the GUI thread (the browser's
// cookies are mirrored into it there), so the thread works on a copy taken when it starts,
// and what the reply changed in it is brought into the shared store here, on the GUI
// thread, before the answer is told. One request at a time.
class SongUrlAsker : public QObject {
    Q_OBJECT
public:
    explicit SongUrlAsker(std::function<SongUrlService()> service, QObject *parent = nullptr);
    // A running request is given up; its thread ends within a poll of the transfer.
    ~SongUrlAsker() override;

    bool isAsking() const { return m_thread != nullptr; }
    // The answer comes through `answered`, later.
    void ask(const Text &id, const Text &rate);

signals:
    void answered(const quavrel::SongUrlAnswer &answer);

private:
    void stopThread();

    std::function<SongUrlService()> m_service;
    std::function<bool()> m_abandon;
    std::shared_ptr<std::atomic<bool>> m_stop;
    QThread *m_thread = nullptr;
    // The service's `abandon` reads GUI-thread state; it is watched here and passed on.
    QTimer m_watch;
};

} // namespace quavrel
