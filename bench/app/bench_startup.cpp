// Start to home page complete, for the whole program against a bare QWebEngineView
// program loading the same page, alternating in the same run. The page reports its
// load event back to the server, so both are timed the same way. Peak memory is the
// sum of VmHWM over the process and its descendants (the engine's helper processes).
//
// Usage: bench_startup [rounds]   (needs an X display; the music host must be 127.0.0.1:<port>)
#include "demo/demosite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class BeaconSite : public quavrel::DemoSite {
public:
    QElapsedTimer clock;
    qint64 doneAt = -1;

    quavrel::DemoReply reply(const QByteArray &target) const override {
        if (target == "/done") {
            const_cast<BeaconSite *>(this)->doneAt = clock.nsecsElapsed();
            return {200, "text/plain", "ok", {}};
        }
        if (target == "/")
            return {200,
                    "text/html",
                    "<!DOCTYPE html><html><head><title>Demo music</title></head><body>"
                    "<h1>Demo music</h1><ul><li><a href='/song/1001'>Morning Tide</a></li></ul>"
                    "<iframe src='/frame'></iframe><script>addEventListener('load', function () "
                    "{ fetch('/done'); });</script></body></html>",
                    {}};
        return quavrel::DemoSite::reply(target);
    }
};

QList<qint64> descendants(qint64 pid) {
    QList<qint64> all{pid};
    for (int i = 0; i < all.size(); ++i) {
        const QString dir = QStringLiteral("/proc/%1/task").arg(all[i]);
        for (const QString &task : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(dir + '/' + task + QStringLiteral("/children"));
            if (children.open(QIODevice::ReadOnly))
                for (const QByteArray &c : children.readAll().split(' '))
                    if (!c.trimmed().isEmpty())
                        all << c.trimmed().toLongLong();
        }
    }
    return all;
}

qint64 peakKiB(qint64 pid) {
    qint64 total = 0;
    for (qint64 p : descendants(pid)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(p));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                total += line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

struct Sample {
    double ms;
    double mib;
};

bool runOnce(BeaconSite &site, const QString &program, const QStringList &args, Sample &out) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    site.doneAt = -1;
    site.clock.start();
    process.start(program, args);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (site.doneAt >= 0 || process.state() == QProcess::NotRunning ||
            site.clock.elapsed() > 60000)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    const bool ok = site.doneAt >= 0;
    out.ms = site.doneAt / 1e6;
    // Let the page settle before reading the peak, the same for both.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    out.mib = peakKiB(process.processId()) / 1024.0;
    process.kill();
    process.waitForFinished();
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QByteArray host = QUAVREL_MUSIC_HOST;
    if (!host.startsWith("127.0.0.1:")) {
        std::printf("bench_startup: the music host %s is not local; nothing measured\n",
                    host.constData());
        return 0;
    }
    BeaconSite site;
    if (!site.start(static_cast<quint16>(host.mid(10).toUInt()))) {
        std::fprintf(stderr, "bench_startup: cannot listen on %s\n", host.constData());
        return 1;
    }
    const QString url = QStringLiteral("http://%1/").arg(QString::fromLatin1(host));

    std::vector<double> appMs, appMiB, bareMs, bareMiB;
    for (int i = 0; i < rounds; ++i) {
        Sample s;
        if (!runOnce(site, QStringLiteral(QUAVREL_EXE), {}, s))
            return std::fprintf(stderr, "bench_startup: the program did not load the page\n"), 1;
        appMs.push_back(s.ms);
        appMiB.push_back(s.mib);
        if (!runOnce(site, QStringLiteral(BAREVIEW_EXE), {url}, s))
            return std::fprintf(stderr, "bench_startup: the bare view did not load the page\n"), 1;
        bareMs.push_back(s.ms);
        bareMiB.push_back(s.mib);
    }
    const double t = median(appMs), tb = median(bareMs), m = median(appMiB), mb = median(bareMiB);
    std::printf("start to home page complete, median of %d rounds\n", rounds);
    std::printf("  quavrel    %8.1f ms  %8.1f MiB peak\n", t, m);
    std::printf("  bare view  %8.1f ms  %8.1f MiB peak\n", tb, mb);
    std::printf("  ratio      %8.2fx     %8.2fx       (goal <= 1.10x)\n", t / tb, m / mb);
    return 0;
}
