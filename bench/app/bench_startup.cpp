// Start to home page complete, for the whole program against a bare QWebEngineView program
// loading the same page, interleaved round by round (A B A B ...). The page reports its load
// event back to the server, so both are timed the same way. Peak memory is the sum of VmHWM
// over the process and its descendants (the engine's helper processes). Both programs print
// start-up marks (logging category quavrel.startup) on the same monotonic clock, from which
// a timeline of the phases is made.
//
// Usage: bench_startup [rounds]   (default 15; needs an X display; the music host must be
// 127.0.0.1:<port>, free)
#include "demo/demosite.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class BeaconSite : public quavrel::DemoSite {
public:
    qint64 doneAt = -1; // monotonic ns

    quavrel::DemoReply reply(const QByteArray &target) const override {
        if (target == "/done") {
            const_cast<BeaconSite *>(this)->doneAt = monotonicNs();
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

const char *const HomePageComplete = "home page complete";

struct Sample {
    double ms = 0;
    double mib = 0;
    std::map<std::string, double> phases; // ms since the process was started
};

bool runOnce(BeaconSite &site, const QString &program, const QStringList &args, Sample &out) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quavrel.startup=true"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    site.doneAt = -1;
    const qint64 started = monotonicNs();
    process.start(program, args);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (site.doneAt >= 0 || process.state() == QProcess::NotRunning ||
            monotonicNs() - started > 60000000000LL)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    const bool ok = site.doneAt >= 0;
    out.ms = (site.doneAt - started) / 1e6;
    // Let the page settle before reading the peak, the same for both.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    out.mib = peakKiB(process.processId()) / 1024.0;
    process.kill();
    process.waitForFinished();
    out.phases.clear();
    for (const QByteArray &line : process.readAllStandardError().split('\n')) {
        if (!line.startsWith("quavrel.startup: "))
            continue;
        const QByteArray mark = line.mid(17);
        const qsizetype space = mark.lastIndexOf(' ');
        const std::string phase = mark.left(space).toStdString();
        if (!out.phases.count(phase))
            out.phases[phase] = (mark.mid(space + 1).toLongLong() - started) / 1e6;
    }
    out.phases[HomePageComplete] = out.ms;
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median, over the rounds, of one phase's time.
double phaseMedian(const std::vector<Sample> &samples, const std::string &phase) {
    std::vector<double> times;
    for (const Sample &s : samples)
        if (s.phases.count(phase))
            times.push_back(s.phases.at(phase));
    return times.empty() ? -1 : median(times);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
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

    std::vector<Sample> quavrel, bare;
    std::vector<double> timeRatios, memoryRatios;
    for (int i = 0; i < rounds; ++i) {
        Sample a, b;
        if (!runOnce(site, QStringLiteral(QUAVREL_EXE), {}, a))
            return std::fprintf(stderr, "bench_startup: the program did not load the page\n"), 1;
        if (!runOnce(site, QStringLiteral(BAREVIEW_EXE), {url}, b))
            return std::fprintf(stderr, "bench_startup: the bare view did not load the page\n"), 1;
        quavrel.push_back(a);
        bare.push_back(b);
        timeRatios.push_back(a.ms / b.ms);
        memoryRatios.push_back(a.mib / b.mib);
    }
    std::vector<double> appMs, appMiB, bareMs, bareMiB;
    for (int i = 0; i < rounds; ++i) {
        appMs.push_back(quavrel[i].ms);
        appMiB.push_back(quavrel[i].mib);
        bareMs.push_back(bare[i].ms);
        bareMiB.push_back(bare[i].mib);
    }
    std::printf("start to home page complete, %d interleaved rounds\n", rounds);
    std::printf("                 time (median)   peak memory (median)\n");
    std::printf("  quavrel        %8.1f ms     %8.1f MiB\n", median(appMs), median(appMiB));
    std::printf("  bare view      %8.1f ms     %8.1f MiB\n", median(bareMs), median(bareMiB));
    std::printf("  ratio of medians        %5.3fx          %5.3fx\n",
                median(appMs) / median(bareMs), median(appMiB) / median(bareMiB));
    std::printf("  median of pairwise ratios %5.3fx        %5.3fx   (goal <= 1.03x)\n",
                median(timeRatios), median(memoryRatios));

    std::printf("\ntimeline, ms since the process was started (medians)\n");
    std::printf("  %-24s %10s %10s %8s\n", "phase", "quavrel", "bare view", "ratio");
    std::vector<std::pair<double, std::string>> phases;
    for (const auto &[phase, ms] : quavrel.front().phases)
        phases.emplace_back(phaseMedian(quavrel, phase), phase);
    std::sort(phases.begin(), phases.end());
    for (const auto &[ms, phase] : phases) {
        const double reference = phaseMedian(bare, phase);
        if (reference >= 0)
            std::printf("  %-24s %10.1f %10.1f %7.2fx\n", phase.c_str(), ms, reference,
                        ms / reference);
        else
            std::printf("  %-24s %10.1f %10s\n", phase.c_str(), ms, "-");
    }
    return 0;
}
