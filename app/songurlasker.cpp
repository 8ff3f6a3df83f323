/*
 * Runs the song-URL request on its own QThread, so the window's event loop keeps running. Each
 * request works on a copy of the shared cookies taken on the GUI thread. The reply is posted back
 * to this object, which joins the thread, merges the cookie changes and emits `answered`. A 5 ms
 * timer watches the GUI-side `abandon` and raises a stop flag that the transfer polls.
 */
#include "app/songurlasker.h"

#include "http/cookiesnapshot.h"
#include "http/curllibrary.h"
#include "http/httprequest.h"

#include <QThread>

#include <utility>
#include <vector>

namespace quavrel {

SongUrlAsker::SongUrlAsker(std::function<SongUrlService()> service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service)) {
    // `abandon` is only called here on the GUI thread. The worker sees the result through the
    // atomic flag, which its `environment.abandon` reads.
    m_watch.setInterval(5);
    connect(&m_watch, &QTimer::timeout, this, [this] {
        if (m_stop && m_abandon && m_abandon())
            m_stop->store(true);
    });
}

SongUrlAsker::~SongUrlAsker() {
    stopThread();
}

void SongUrlAsker::stopThread() {
    m_watch.stop();
    if (!m_thread)
        return;
    // The flag makes a running transfer give up, so the wait ends within a poll. Deleting through
    // exchange leaves `isAsking` false.
    m_stop->store(true);
    m_thread->wait();
    delete std::exchange(m_thread, nullptr);
}

void SongUrlAsker::ask(const Text &id, const Text &rate) {
    // A second ask while one runs is ignored, with no answer emitted for it.
    if (m_thread)
        return;
    const SongUrlService service = m_service();
    m_abandon = service.abandon;
    // Each request gets a fresh flag, so a finished request's flag is never reused. It starts
    // raised if the service is already abandoned, so the transfer stops at once.
    m_stop = std::make_shared<std::atomic<bool>>(m_abandon && m_abandon());
    const std::vector<Cookie> before = service.cookies.cookies();
    const Text url = songUrlRequest(service.host, id, rate);
    const auto timeLimit = service.timeLimit;
    const auto replyLimit = service.replyLimit;

    // Everything the thread needs is captured by value, so it never touches the shared store or
    // the service.
    m_thread = QThread::create([this, stop = m_stop, before, url, timeLimit, replyLimit] {
        CookieStore cookies;
        fillStore(cookies, before);
        HttpOutcome outcome;
        HttpEnvironment environment{cookies};
        environment.totalTimeout = timeLimit;
        environment.maxBodyBytes = replyLimit;
        environment.abandon = [stop] { return stop->load(); };
        environment.outcome = &outcome;
        Text reply = httpRequestText(environment, url);
        // Queued to this object: if it goes first, the call goes with it.
        QMetaObject::invokeMethod(
            this,
            [this, before, after = cookies.cookies(), reply = std::move(reply), outcome] {
                // By now the worker has only to return. Joining it first clears `m_thread`, so a
                // handler of `answered` may call `ask` again.
                stopThread();
                // The service is fetched again to bring the copy's changes into the current shared
                // store.
                const SongUrlService service = m_service();
                applyCookieChanges(service.cookies, before, after);
                // Told here, on the GUI thread, as the program's report of it needs.
                if (outcome.libraryMissing && service.libraryMissing)
                    service.libraryMissing(curlBindingError());
                emit answered(songUrlAnswer(reply, outcome));
            },
            Qt::QueuedConnection);
    });
    m_thread->start();
    m_watch.start();
}

} // namespace quavrel
