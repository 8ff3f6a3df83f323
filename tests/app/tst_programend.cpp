// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/localserver.h"
#include "tests/support/testhelpers.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace quavrel;

// The real program, built with its own hosts, ends as closing its window ends it however
// it is asked to: a termination signal in the middle of a download leaves no partial
// file, and the exit status is 0.
class TestProgramEnd : public QObject {
    Q_OBJECT
private slots:
    void signalMidDownload_data();
    void signalMidDownload();
};

void TestProgramEnd::signalMidDownload_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestProgramEnd::signalMidDownload() {
    QFETCH(int, signal);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    // The program goes to the music host it was built with: only a loopback one is ours.
    const auto host = QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:(\\d+)$"))
                          .match(QStringLiteral(QUAVREL_MUSIC_HOST));
    if (!host.hasMatch())
        QSKIP("the program was built for a music host that is not on this machine");
    LocalServer site(quint16(host.captured(1).toUInt()));
    if (site.port() == 0)
        QSKIP("the music host's port is taken (is the demo site running?)");

    // The home page starts a download that the site holds after its first bytes.
    site.setPage("/", "<script>location.href = '/file/long.bin';</script>");
    site.setReply("/file/long.bin", {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "Content-Disposition: attachment; filename=\"long.bin\"\r\n",
                                     test::songBytes(4 << 20), 300000});
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QLatin1String(name));
    // The program's error output, passed on as it comes for the log and kept for a
    // sanitizer's report. Declared first: QProcess may still read while it is destroyed.
    QByteArray errorOutput;
    QProcess program;
    program.setProcessEnvironment(environment);
    const auto passOn = [&program, &errorOutput] {
        const QByteArray more = program.readAllStandardError();
        std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
        errorOutput += more;
    };
    connect(&program, &QProcess::readyReadStandardError, this, passOn);
    program.start(QStringLiteral(QUAVREL_EXE), {});
    QVERIFY(program.waitForStarted());

    const QString downloads = QDir(home.path()).filePath(QStringLiteral("Downloads"));
    QTRY_VERIFY_WITH_TIMEOUT(site.stalledCount() == 1 && !test::folderEntries(downloads).isEmpty(),
                             60000);
    ::kill(pid_t(program.processId()), signal);
    QVERIFY(program.waitForFinished(30000));
    passOn();
    // The whole report is in the log above; a test message is cut short.
    const QString report = test::sanitizerReport(errorOutput);
    QVERIFY2(report.isEmpty(), qPrintable(report.section(QLatin1Char('\n'), 0, 0)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(test::folderEntries(downloads), QStringList());
}

QTEST_GUILESS_MAIN(TestProgramEnd)
#include "tst_programend.moc"
