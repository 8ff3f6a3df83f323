// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/testhelpers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace quavrel;

// Starts the real program and looks for its window on the X display.
class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void commandLineWithoutDisplay_data();
    void commandLineWithoutDisplay();
    void programShowsItsWindow();
    void secondStartLeavesToTheFirst();
};

namespace {

// The display's window tree. xwininfo gives up with an X error when a window goes away while
// it walks the tree, so a failed walk is tried again.
QString windowTree() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"),
                       {QStringLiteral("-root"), QStringLiteral("-tree")});
        if (xwininfo.waitForFinished(5000) && xwininfo.exitStatus() == QProcess::NormalExit &&
            xwininfo.exitCode() == 0)
            return QString::fromUtf8(xwininfo.readAllStandardOutput());
    }
    return {};
}

bool windowListed(const QString &title) {
    return windowTree().contains(QLatin1Char('"') + title + QLatin1Char('"'));
}

// A sanitizer's report in the program's error output, written out whole for the log, since
// a test message is cut short; empty when there is none.
QString loggedSanitizerReport(const QByteArray &errorOutput) {
    const QString report = test::sanitizerReport(errorOutput);
    std::fputs(qPrintable(report), stderr);
    return report;
}

// The program's environment with a home of its own, where it keeps what it remembers.
QProcessEnvironment homeAt(const QString &home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QLatin1String(name));
    return environment;
}

bool showsWindow(const QProcess &program) {
    bool listed = false;
    // Either way the answer is read from `listed` and the program's state below.
    (void)QTest::qWaitFor(
        [&] {
            return program.state() != QProcess::Running ||
                   (listed = windowListed(QStringLiteral("Quavrel")));
        },
        60000);
    return listed && program.state() == QProcess::Running;
}

} // namespace

void TestSmoke::commandLineWithoutDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("onStderr");
    QTest::addColumn<QString>("firstLine");
    const QString seeHelp = QStringLiteral("；请用 'quavrel --help' 查看用法");
    QTest::newRow("version") << QStringList{"--version"} << 0 << false
                             << QStringLiteral("Quavrel " QUAVREL_VERSION);
    QTest::newRow("help") << QStringList{"--help"} << 0 << false
                          << QStringLiteral("用法：quavrel [选项]");
    QTest::newRow("short help first")
        << QStringList{"-h", "--bogus"} << 0 << false << QStringLiteral("用法：quavrel [选项]");
    QTest::newRow("unknown long option")
        << QStringList{"--bogus", "--help"} << 2 << true
        << QStringLiteral("quavrel: 无法识别的选项 '--bogus'") + seeHelp;
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << true
        << QStringLiteral("quavrel: 无法识别的选项 '-x'") + seeHelp;
    QTest::newRow("value for a flag")
        << QStringList{"--version=2"} << 2 << true
        << QStringLiteral("quavrel: 选项 '--version' 不接受参数") + seeHelp;
    QTest::newRow("operand") << QStringList{"song.mp3"} << 2 << true
                             << QStringLiteral("quavrel: 多余的参数 'song.mp3'") + seeHelp;
}

// Answered before anything graphical starts: no display, no engine, whatever the locale.
void TestSmoke::commandLineWithoutDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(bool, onStderr);
    QFETCH(QString, firstLine);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUAVREL_EXE), arguments);
    QVERIFY(program.waitForFinished(30000));
    const QByteArray errorOutput = program.readAllStandardError();
    const QString report = loggedSanitizerReport(errorOutput);
    QVERIFY2(report.isEmpty(), qPrintable(report.section(QLatin1Char('\n'), 0, 0)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(errorOutput);
    const QString &answer = onStderr ? err : out;
    QCOMPARE(answer.section(QLatin1Char('\n'), 0, 0), firstLine);
    QVERIFY(answer.endsWith(QLatin1Char('\n')));
    if (onStderr)
        QCOMPARE(answer.count(QLatin1Char('\n')), 1);
    QCOMPARE(onStderr ? out : err, QString()); // nothing else, no warning from Qt
}

void TestSmoke::programShowsItsWindow() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(homeAt(home.path()));
    program.start(QStringLiteral(QUAVREL_EXE), {});
    QVERIFY(program.waitForStarted());
    // One look-up per poll, and none once the program has ended; the last answer stands.
    bool listed = false;
    const bool settled = QTest::qWaitFor(
        [&] {
            return program.state() != QProcess::Running ||
                   (listed = windowListed(QStringLiteral("Quavrel")));
        },
        60000);
    QVERIFY2(program.state() == QProcess::Running,
             qPrintable(QStringLiteral("the program ended:\n") +
                        QString::fromLocal8Bit(program.readAllStandardError())));
    QVERIFY2(settled && listed, "no window titled Quavrel within a minute");
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    const QString report = loggedSanitizerReport(program.readAllStandardError());
    QVERIFY2(report.isEmpty(), qPrintable(report.section(QLatin1Char('\n'), 0, 0)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// A second start with the same library brings the first forward and ends at once, without
// a window or a library of its own; --version still answers.
void TestSmoke::secondStartLeavesToTheFirst() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    QTemporaryDir home;
    QProcess first;
    first.setProcessEnvironment(homeAt(home.path()));
    first.start(QStringLiteral(QUAVREL_EXE), {});
    QVERIFY(first.waitForStarted());
    QVERIFY2(showsWindow(first), qPrintable(QString::fromLocal8Bit(first.readAllStandardError())));

    for (const QStringList &arguments : {QStringList{}, QStringList{QStringLiteral("--version")}}) {
        QProcess second;
        second.setProcessEnvironment(homeAt(home.path()));
        second.start(QStringLiteral(QUAVREL_EXE), arguments);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        if (!arguments.isEmpty())
            QVERIFY(second.readAllStandardOutput().startsWith("Quavrel "));
        const QString report = loggedSanitizerReport(second.readAllStandardError());
        QVERIFY2(report.isEmpty(), qPrintable(report.section(QLatin1Char('\n'), 0, 0)));
    }
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSmoke)
#include "tst_smoke.moc"
