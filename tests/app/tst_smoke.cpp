#include <QProcess>
#include <QTest>

// Starts the real program and looks for its window on the X display.
class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void versionAndHelp_data();
    void versionAndHelp();
    void programShowsItsWindow();
};

namespace {

bool windowListed(const QString &title) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!xwininfo.waitForFinished(5000))
        return false;
    return QString::fromUtf8(xwininfo.readAllStandardOutput())
        .contains(QLatin1Char('"') + title + QLatin1Char('"'));
}

} // namespace

void TestSmoke::versionAndHelp_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    QTest::newRow("version") << "--version"
                             << "Quavrel 0.1.0";
    QTest::newRow("help") << "--help"
                          << "--version";
}

void TestSmoke::versionAndHelp() {
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QProcess program;
    program.start(QStringLiteral(QUAVREL_EXE), {option});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QString::fromUtf8(program.readAllStandardOutput()).contains(expected));
}

void TestSmoke::programShowsItsWindow() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (scripts/test starts Xvfb)");
    QProcess program;
    program.start(QStringLiteral(QUAVREL_EXE), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(windowListed(QStringLiteral("Quavrel")), 60000);
    QCOMPARE(program.state(), QProcess::Running);
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(TestSmoke)
#include "tst_smoke.moc"
