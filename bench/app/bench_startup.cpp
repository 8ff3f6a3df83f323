// SPDX-License-Identifier: GPL-3.0-or-later
// Start to home page complete, for the whole program against a bare QWebEngineView program
// loading the same page, in the program's engine locale and in the engine's default,
// interleaved round by round (A B C, B C A, ...). The page reports its load event back to the
// server, so all are timed the same way. Peak memory is the sum of VmHWM over the process and
// its descendants (the engine's helper processes). CPU time until the page completes, of the
// program's own process and of the helpers, is far steadier than the wall time on a shared
// machine and tells which side a difference comes from. Both programs print start-up marks
// (logging category quavrel.startup) on the same monotonic clock, from which a timeline of the
// phases is made. The program runs three times each round, in homes of its own: with an empty
// library of downloads, with one of 10,000 earlier downloads, and with one of 1,000 songs of
// an album batch a run left unfinished (and when their prompt shows after the home page).
//
// Usage: bench_startup [rounds]   (default 15; needs an X display; the music host must be
// 127.0.0.1:<port>, free)
#include "bench/earlierdownloads.h"
#include "bench/median.h"
#include "demo/demosite.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

// CPU time so far, in ms, of every thread of the process tree: the program's own process, and
// the engine's helpers (its zygotes, renderers and utility processes) together.
struct CpuTime {
    double program = 0;
    double helpers = 0;
};

CpuTime cpuTime(qint64 pid) {
    CpuTime time;
    for (qint64 p : descendants(pid)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(p);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile schedstat(tasks + '/' + task + QStringLiteral("/schedstat"));
            if (!schedstat.open(QIODevice::ReadOnly))
                continue;
            // The first field is the time spent on a CPU, in ns.
            const double ms = schedstat.readAll().split(' ').first().toDouble() / 1e6;
            (p == pid ? time.program : time.helpers) += ms;
        }
    }
    return time;
}

const char *const HomePageComplete = "home page complete";

struct Sample {
    double ms = 0;
    double mib = 0;
    CpuTime cpu;                          // when the page completed
    std::map<std::string, double> phases; // ms since the process was started
};

// One program as the benchmark starts it; `engineFlags` go after the caller's own.
struct Contender {
    const char *name;
    QString program;
    QStringList args;
    QByteArray engineFlags;
    std::vector<Sample> samples;
    QString home; // the program's HOME when set
};

bool runOnce(BeaconSite &site, const Contender &contender, Sample &out) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quavrel.startup=true"));
    if (!contender.home.isEmpty()) {
        environment.insert(QStringLiteral("HOME"), contender.home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.remove(QLatin1String(name));
    }
    if (!contender.engineFlags.isEmpty()) {
        const QString flags = environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        environment.insert(
            QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
            (flags + QLatin1Char(' ') + QString::fromLatin1(contender.engineFlags)).trimmed());
    }
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    site.doneAt = -1;
    const qint64 started = monotonicNs();
    process.start(contender.program, contender.args);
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
    out.cpu = cpuTime(process.processId());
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

using quavrel::bench::median;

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

    // The program runs its engine in the zh-CN locale, which picks a CJK font for the page's
    // sans-serif; the bare view is timed both in that locale and in the engine's default, so
    // that what the program's own code adds is told apart from what its language costs.
    QTemporaryDir emptyHome, fullHome, queueHome;
    if (!quavrel::bench::fillLibrary(fullHome.path() + QStringLiteral("/.local/share/quavrel"),
                                     10000) ||
        !quavrel::bench::fillQueue(queueHome.path() + QStringLiteral("/.local/share/quavrel"),
                                   1000, url + QStringLiteral("song/")))
        return std::fprintf(stderr, "bench_startup: cannot make the library\n"), 1;
    std::vector<Contender> contenders = {
        {"quavrel", QStringLiteral(QUAVREL_EXE), {}, {}, {}, emptyHome.path()},
        {"quavrel, 10,000 kept", QStringLiteral(QUAVREL_EXE), {}, {}, {}, fullHome.path()},
        {"quavrel, 1,000 left", QStringLiteral(QUAVREL_EXE), {}, {}, {}, queueHome.path()},
        {"bare view, zh-CN", QStringLiteral(BAREVIEW_EXE), {url}, "--lang=zh-CN", {}, {}},
        {"bare view", QStringLiteral(BAREVIEW_EXE), {url}, {}, {}, {}},
    };
    const size_t count = contenders.size();
    for (int i = 0; i < rounds; ++i) {
        // Each round starts with the next contender, so that none always goes first.
        for (size_t k = 0; k < count; ++k) {
            Contender &c = contenders[(size_t(i) + k) % count];
            Sample sample;
            if (!runOnce(site, c, sample))
                return std::fprintf(stderr, "bench_startup: %s did not load the page\n", c.name), 1;
            c.samples.push_back(sample);
        }
    }

    const std::vector<Sample> &quavrel = contenders.front().samples;
    std::printf("start to home page complete, %d interleaved rounds\n", rounds);
    std::printf("  %-20s %14s %22s %28s\n", "", "time (median)", "peak memory (median)",
                "CPU: program + helpers");
    for (const Contender &c : contenders) {
        std::vector<double> ms, mib, program, helpers;
        for (const Sample &s : c.samples) {
            ms.push_back(s.ms);
            mib.push_back(s.mib);
            program.push_back(s.cpu.program);
            helpers.push_back(s.cpu.helpers);
        }
        std::printf("  %-20s %11.1f ms %18.1f MiB %13.1f + %6.1f ms\n", c.name, median(ms),
                    median(mib), median(program), median(helpers));
    }
    std::printf("\nmedian of pairwise ratios (goal <= 1.01x for the library, <= 1.03x against "
                "the bare views)\n");
    const auto ratios = [&](const Contender &a, const Contender &b, const char *label) {
        std::vector<double> time, memory;
        for (int i = 0; i < rounds; ++i) {
            time.push_back(a.samples[size_t(i)].ms / b.samples[size_t(i)].ms);
            memory.push_back(a.samples[size_t(i)].mib / b.samples[size_t(i)].mib);
        }
        std::printf("  %-34s time %6.3fx   memory %6.3fx\n", label, median(time), median(memory));
    };
    ratios(contenders[1], contenders[0], "10,000 kept against an empty library");
    ratios(contenders[2], contenders[0], "1,000 left against an empty library");
    // The prompt for the songs left, after the home page completed, in each round.
    std::vector<double> offered;
    for (const Sample &s : contenders[2].samples)
        if (s.phases.count("unfinished offered"))
            offered.push_back(s.phases.at("unfinished offered") - s.ms);
    if (!offered.empty())
        std::printf("  %-34s %6.1f ms after the home page (median; max %.1f ms; goal <= 100 ms)\n",
                    "prompt for 1,000 left", median(offered),
                    *std::max_element(offered.begin(), offered.end()));
    else
        std::printf("  prompt for 1,000 left: not shown within the run\n");
    for (size_t k = 3; k < count; ++k)
        ratios(contenders[0], contenders[k],
               (std::string("quavrel against ") + contenders[k].name).c_str());

    std::printf("\ntimeline, ms since the process was started (medians)\n");
    std::printf("  %-22s", "phase");
    for (const Contender &c : contenders)
        std::printf(" %18s", c.name);
    std::printf("\n");
    std::vector<std::pair<double, std::string>> phases;
    for (const auto &[phase, ms] : quavrel.front().phases)
        phases.emplace_back(phaseMedian(quavrel, phase), phase);
    std::sort(phases.begin(), phases.end());
    for (const auto &[ms, phase] : phases) {
        std::printf("  %-22s", phase.c_str());
        for (const Contender &c : contenders) {
            const double t = phaseMedian(c.samples, phase);
            if (t >= 0)
                std::printf(" %18.1f", t);
            else
                std::printf(" %18s", "-");
        }
        std::printf("\n");
    }
    return 0;
}
