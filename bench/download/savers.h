// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ways bench_download saves one address, each measured the same way, and the server
// they save from.

#include "tests/support/localserver.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;

namespace quavrel {
class Shell;
class WindowRuntime;
} // namespace quavrel

namespace quavrel::bench {

// A LocalServer on a thread of its own, so that the main thread's measures are the client's.
class ServerThread {
public:
    ServerThread();
    ~ServerThread();
    void setReply(const QByteArray &path, const LocalServer::Reply &reply);
    QByteArray url(const QByteArray &path) const { return m_url + path; }
    quint16 port() const { return m_port; }
    qint64 bodyBytesSent() const;

private:
    template <typename F> void onThread(F f) const {
        QMetaObject::invokeMethod(&m_anchor, f, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    mutable QObject m_anchor;
    LocalServer *m_server = nullptr;
    QByteArray m_url;
    quint16 m_port = 0;
};

// The largest gap between two turns of the event loop while it runs, seen through a timer
// that asks for a turn every millisecond.
class LoopWatch {
public:
    LoopWatch();
    void start();
    double stop(); // the largest gap, in milliseconds
private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_largest = 0;
};

struct Run {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // of the main thread
    double largestGapMs = 0;
    qint64 serverBytes = 0; // body bytes the server sent
};

// Saves `address` into a fresh folder and checks the file: `expected` bytes exactly.
class Saver {
public:
    virtual ~Saver() = default;
    Run save(const ServerThread &server, const QByteArray &path, const QByteArray &expected);

protected:
    // Starts the download into `folder`; `done` says when it ended, `saved` where it is.
    virtual void begin(const QUrl &address, const QString &folder) = 0;
    virtual bool done() const = 0;
    virtual QString saved() const = 0;
};

// The whole program: "下载"'s path into the download manager, the downloads window shown.
class QuavrelSaver : public Saver {
public:
    explicit QuavrelSaver(quint16 port);
    ~QuavrelSaver() override;

private:
    void begin(const QUrl &address, const QString &folder) override;
    bool done() const override;
    QString saved() const override;

    std::unique_ptr<WindowRuntime> m_runtime;
    std::unique_ptr<Shell> m_shell;
    qsizetype m_before = 0;
};

// The engine's own download handling with nothing of ours.
class BareEngineSaver : public Saver {
public:
    BareEngineSaver();
    ~BareEngineSaver() override;

private:
    void begin(const QUrl &address, const QString &folder) override;
    bool done() const override;
    QString saved() const override;

    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    QString m_folder;
    QString m_path;
    bool m_finished = false;
};

// `curl -o`, a process of its own.
class CurlSaver : public Saver {
private:
    void begin(const QUrl &address, const QString &folder) override;
    bool done() const override { return true; }
    QString saved() const override { return m_path; }

    QString m_path;
};

} // namespace quavrel::bench
