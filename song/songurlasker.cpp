// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/songurlasker.h"

#include "http/cookiesnapshot.h"
#include "http/curllibrary.h"
#include "http/httprequest.h"
#include "http/serverwait.h"

#include <QThread>

#include <algorithm>
#include <utility>

namespace quavrel {

SongUrlAsker::SongUrlAsker(std::function<SongUrlService()> service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service)) {
    // Polled every 5 ms on the GUI thread. Once the service's abandon says yes, the atomic flag
    // the worker reads is set.
    m_watch.setInterval(5);
    connect(&m_watch, &QTimer::timeout, this, [this] {
        if (m_stop && m_abandon && m_abandon())
            m_stop->store(true);
    });
    // Single shot: send() itself looks at the ServerWait again and restarts the timer if the
    // request must still wait.
    m_held.setSingleShot(true);
    connect(&m_held, &QTimer::timeout, this, &SongUrlAsker::send);
}

SongUrlAsker::~SongUrlAsker() {
    cancel();
    // Each given-up thread still calls back into this object, so it is stopped and waited for
    // before the object goes.
    for (const Ending &ending : m_ending) {
        ending.stop->store(true);
        ending.thread->wait();
        delete ending.thread;
    }
}

void SongUrlAsker::endThread() {
    m_watch.stop();
    if (!m_thread)
        return;
    m_thread->wait();
    delete std::exchange(m_thread, nullptr);
    m_stop.reset();
}

// Nothing to hand over when only the held timer was running.
void SongUrlAsker::cancel() {
    m_held.stop();
    m_watch.stop();
    if (!m_thread)
        return;
    m_stop->store(true);
    QThread *thread = std::exchange(m_thread, nullptr);
    // The thread and its flag leave m_thread and m_stop. The queued answer then finds stop !=
    // m_stop and is dropped.
    m_ending.push_back({thread, std::exchange(m_stop, nullptr)});
    connect(thread, &QThread::finished, this, [this, thread] {
        // Found by its thread, since other given-up threads may have ended and been removed first.
        const auto it = std::find_if(m_ending.begin(), m_ending.end(),
                                     [thread](const Ending &e) { return e.thread == thread; });
        if (it == m_ending.end())
            return;
        m_ending.erase(it);
        thread->wait();
        delete thread;
    });
}

void SongUrlAsker::ask(const Text &id, const Text &rate) {
    if (isAsking())
        return;
    m_id = id;
    m_rate = rate;
    send();
}

void SongUrlAsker::send() {
    // Read anew on every send, and again when the held timer fires, so a later setting or a new
    // wait counts.
    const SongUrlService service = m_service();
    if (service.wait) {
        // Looked at again when the timer ends: a refusal meanwhile may have put it later.
        using Clock = ServerWait::Clock;
        const auto now = Clock::now();
        const auto next = service.wait->nextSend(now);
        if (next > now) {
            // Rounded up so the timer never fires before nextSend; 2.3 ms left waits 3 ms.
            m_held.start(std::chrono::ceil<std::chrono::milliseconds>(next - now));
            return;
        }
    }
    noteSent(service);
    const Text &id = m_id;
    const Text &rate = m_rate;
    m_abandon = service.abandon;
    // The flag starts set when abandon already holds, so the transfer gives up at once.
    m_stop = std::make_shared<std::atomic<bool>>(m_abandon && m_abandon());
    // The worker's copy of the shared cookies, taken here on the GUI thread.
    const std::vector<Cookie> before = service.cookies.cookies();
    const Text url = songUrlRequest(service.host, id, rate);
    const auto timeLimit = service.timeLimit;
    const auto replyLimit = service.replyLimit;

    m_thread = QThread::create([this, stop = m_stop, before, url, timeLimit, replyLimit,
                                proxy = service.proxy, login = service.proxyLogin] {
        CookieStore cookies;
        fillStore(cookies, before);
        HttpOutcome outcome;
        HttpEnvironment environment{cookies};
        environment.totalTimeout = timeLimit;
        environment.maxBodyBytes = replyLimit;
        environment.abandon = [stop] { return stop->load(); };
        environment.outcome = &outcome;
        environment.proxyLogin = login;
        Text headers;
        Text responseHeaders;
        Text reply = httpRequestText(environment, url, {}, proxy, headers, {}, responseHeaders);
        // Queued to this object: if it goes first, the call goes with it.
        QMetaObject::invokeMethod(
            this,
            [this, stop, before, after = cookies.cookies(), reply = std::move(reply), outcome] {
                // A request given up meanwhile: its thread is ending on its own.
                if (stop != m_stop)
                    return;
                // Ended before the answer is emitted, so isAsking() is false and a slot on
                // answered may ask again at once.
                endThread();
                const SongUrlService service = m_service();
                // The worker's changes, reckoned from the snapshot `before`, are brought into the
                // shared store.
                applyCookieChanges(service.cookies, before, after);
                // Told here, on the GUI thread, as the program's report of it needs.
                if (outcome.libraryMissing && service.libraryMissing)
                    service.libraryMissing(curlBindingError());
                const SongUrlAnswer answer = songUrlAnswer(reply, outcome);
                // The ServerWait hears of a refusal before anyone reacts to the answer.
                noteAnswer(service, answer);
                emit answered(answer);
            },
            Qt::QueuedConnection);
    });
    m_thread->start();
    m_watch.start();
}

} // namespace quavrel
