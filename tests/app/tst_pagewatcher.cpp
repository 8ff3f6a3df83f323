// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/shellfixture.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace quavrel;

// Each test builds its own ShellFixture around a local test site, starts the shell, waits for the
// first page to complete, then drives BrowserView and compares what the shell recorded.
class TestPageWatcher : public QObject {
    Q_OBJECT
private slots:
    void songPages_data();
    void songPages();
    void nestedSongPageReplacesIdInOneWindow();
    void newWindowRequests_data();
    void newWindowRequests();
    void newWindowGoesOnlyToWebAddresses_data();
    void newWindowGoesOnlyToWebAddresses();
    void escapeGoesToThePageFirst_data();
    void escapeGoesToThePageFirst();
};

void TestPageWatcher::songPages_data() {
    QTest::addColumn<QByteArray>("target"); // loaded top-level; HOST stands for the site
    QTest::addColumn<QStringList>("shownIds");

    QTest::newRow("id") << QByteArray("/song/12345") << QStringList{"12345"};
    QTest::newRow("id and more path") << QByteArray("/song/12345/lyrics/1") << QStringList{"12345"};
    QTest::newRow("id and query") << QByteArray("/song/12345?from=list&page=2")
                                  << QStringList{"12345?from=list&page=2"};
    QTest::newRow("capitals keep the id's case")
        << QByteArray("HTTP://HOST/SONG/AbC12") << QStringList{"AbC12"};
    QTest::newRow("prefix alone gives an empty id") << QByteArray("/song/") << QStringList{""};
    QTest::newRow("prefix inside another address")
        << QByteArray("/go?to=http://HOST/song/777/x") << QStringList{"777"};
    QTest::newRow("secure scheme does not match")
        << QByteArray("/go?to=https://HOST/song/777") << QStringList{};
    QTest::newRow("other page") << QByteArray("/album/12345") << QStringList{};
    // The last two rows count frames: a song page inside a frame triggers for its own id, and a
    // song page whose frames are not song pages triggers once, not once per frame.
    QTest::newRow("frame that is a song page")
        << QByteArray("/with-song-frame") << QStringList{"555"};
    QTest::newRow("song page with other frames triggers once")
        << QByteArray("/song/888") << QStringList{"888"};
}

void TestPageWatcher::songPages() {
    QFETCH(QByteArray, target);
    QFETCH(QStringList, shownIds);

    ShellFixture f;
    f.site.setPage("/with-song-frame",
                   "<html><body><iframe src='/song/555'></iframe><iframe src='/plain'></iframe>"
                   "</body></html>");
    f.site.setPage("/song/888",
                   "<html><body><iframe src='/plain'></iframe><iframe src='/other'></iframe>"
                   "</body></html>");
    QVERIFY(f.shell.start());
    QTRY_VERIFY(f.completed.contains(QString::fromLatin1(f.site.url("/"))));

    target.replace("HOST", f.site.hostAndPort());
    // Paths become full site addresses; a row that already holds a full address only has HOST
    // replaced by the site's host and port.
    if (target.startsWith('/'))
        target = f.site.url(target);
    f.completed.clear();
    f.view()->navigate(target.toStdString());
    // The top-level document completes after its frames.
    const QUrl top(QString::fromLatin1(target));
    // The wait ends only when the last completed address is the target itself, not one of its
    // frames; comparing parsed URLs lets the address as written match the one reported.
    QTRY_VERIFY_WITH_TIMEOUT(!f.completed.isEmpty() &&
                                 QUrl(f.completed.last()).matches(top, QUrl::NormalizePathSegments),
                             20000);
    QTRY_VERIFY(!f.runtime.isOpen(f.shell.qualityWindow()));
    QCOMPARE(f.shownIds, shownIds);
    // The current id is the last shown one, or empty when none was shown; for the prefix-only row
    // both sides are empty too, so only shownIds tells that row from a page that matched nothing.
    QCOMPARE(QString::fromStdString(f.shell.state().currentSongId),
             shownIds.isEmpty() ? QString() : shownIds.last());
}

void TestPageWatcher::nestedSongPageReplacesIdInOneWindow() {
    ShellFixture f(false);
    QVERIFY(f.shell.start());
    QTRY_VERIFY(!f.completed.isEmpty());

    // While the first song page's QualityWindow is open, a second song page completes.
    connect(&f.runtime, &WindowRuntime::windowShown, this, [&f](const QString &name) {
        if (name == QLatin1String("QualityWindow"))
            f.go("/song/2");
    });
    bool nestedDone = false;
    bool mainDisabled = false;
    int qualityWindows = 0;
    // Replaces the onDocumentReady handler with one that reads the current address, runs
    // onDocumentReady as before, and on the first completion of /song/2 only records whether
    // MainWindow was disabled and how many QualityWindows are visible, then destroys the quality
    // window.
    f.runtime.registerHandler("onDocumentReady", [&] {
        const QString url = f.url();
        onDocumentReady();
        if (!url.endsWith(QLatin1String("/song/2")) || nestedDone)
            return;
        nestedDone = true;
        mainDisabled = !f.runtime.window(f.shell.mainWindow())->isEnabled();
        for (QWidget *w : QApplication::topLevelWidgets())
            qualityWindows += w->isVisible() && w->objectName() == QLatin1String("QualityWindow");
        f.runtime.destroyWindow(f.shell.qualityWindow());
    });

    f.go("/song/1");
    QTRY_VERIFY_WITH_TIMEOUT(nestedDone, 20000);
    QTRY_VERIFY(!f.runtime.isOpen(f.shell.qualityWindow()));
    // Only song 1 showed a window, yet the current id became 2: the nested page changed the open
    // window's id instead of opening another, and MainWindow, disabled while it was up, is enabled
    // again after it is destroyed.
    QCOMPARE(f.shownIds, QStringList{"1"});
    QCOMPARE(f.shell.state().currentSongId, Text("2"));
    QCOMPARE(qualityWindows, 1);
    QVERIFY(mainDisabled);
    QVERIFY(f.runtime.window(f.shell.mainWindow())->isEnabled());
}

// Each row is a different way a page asks for a new window; instead of a window, BrowserView
// itself loads the expected path. Without an address, window.open() falls back to the address in
// window.status.
void TestPageWatcher::newWindowRequests_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("expected"); // where BrowserView goes instead

    QTest::newRow("link with target _blank")
        << QByteArray("<a id=go href='/song/31' target='_blank'>go</a>"
                      "<script>document.getElementById('go').click()</script>")
        << QByteArray("/song/31");
    QTest::newRow("script with an address")
        << QByteArray("<a id=go href='#' onclick=\"window.open('/song/32'); return false\">go</a>"
                      "<script>document.getElementById('go').click()</script>")
        << QByteArray("/song/32");
    QTest::newRow("script without an address goes to the status text")
        << QByteArray("<a id=go href='#' onclick=\"window.open(); return false\">go</a>"
                      "<script>window.status = 'http://HOST/song/33';"
                      "document.getElementById('go').click()</script>")
        << QByteArray("/song/33");
}

void TestPageWatcher::newWindowRequests() {
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, expected);

    ShellFixture f;
    page.replace("HOST", f.site.hostAndPort());
    f.site.setPage("/opener", "<html><body>" + page + "</body></html>");
    QVERIFY(f.shell.start());
    QTRY_VERIFY(!f.completed.isEmpty());
    const int windowsBefore = QApplication::topLevelWidgets().size();
    f.go("/opener");

    // The expected page completing, with one shown id and the top-level widget count unchanged,
    // shows the request was followed in the same view.
    QTRY_VERIFY_WITH_TIMEOUT(f.completed.contains(QString::fromLatin1(f.site.url(expected))), 5000);
    QCOMPARE(f.shownIds.size(), 1);
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
}

void TestPageWatcher::newWindowGoesOnlyToWebAddresses_data() {
    QTest::addColumn<QByteArray>("attempt"); // script run by the opener; TARGET is the address
    QTest::addColumn<QByteArray>("target");  // FILE is a local file, HOST the site
    QTest::addColumn<bool>("followed");

    // Every attempt is tried with every target, giving 3 by 6 rows.
    const QList<std::pair<const char *, QByteArray>> targets = {
        {"file", "FILE"},
        {"javascript", "javascript:document.title='script ran'"},
        {"data", "data:text/html,<title>data page</title>"},
        {"about", "about:version"},
        {"relative", "/song/41"},
        {"http", "http://HOST/song/42"},
    };
    const QList<std::pair<const char *, QByteArray>> attempts = {
        {"status text, window.open()", "window.status = TARGET; window.open();"},
        {"window.open(address)", "window.open(TARGET);"},
        {"link with target _blank",
         "var a = document.createElement('a'); a.href = TARGET;"
         "a.target = '_blank'; document.body.appendChild(a); a.click();"},
    };
    for (const auto &[how, attempt] : attempts) {
        for (const auto &[scheme, target] : targets) {
            // Only http: targets are followed, plus the relative one when the page asks for it
            // directly. So "window.open(address): relative" expects /song/41, while "status text,
            // window.open(): relative" expects the opener's move to /done.
            const bool followed = target.startsWith("http:");
            // A relative address asked for directly is the page's own: it resolves against
            // the page, unlike a status text.
            const bool resolved = target.startsWith('/') && !attempt.contains("status");
            QTest::addRow("%s: %s", how, scheme) << attempt << target << (followed || resolved);
        }
    }
}

// Whatever a page (or the status text it sets) names, the new-window handler only ever
// sends BrowserView to a web address.
void TestPageWatcher::newWindowGoesOnlyToWebAddresses() {
    QFETCH(QByteArray, attempt);
    QFETCH(QByteArray, target);
    QFETCH(bool, followed);

    // A real local file gives the file: target a page with a known title to look for.
    QTemporaryDir dir;
    QFile local(dir.filePath(QStringLiteral("local.html")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("<title>local file</title>");
    local.close();

    ShellFixture f;
    target.replace("HOST", f.site.hostAndPort());
    target.replace("FILE", QUrl::fromLocalFile(local.fileName()).toEncoded());
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again; the target then fits inside a single-quoted script string.
    QByteArray quoted = target;
    quoted.replace('\\', "\\\\").replace('\'', "\\'");
    attempt.replace("TARGET", "'" + quoted + "'");
    // Whatever happened, the opener moves on to /done a moment later, if it is still there.
    f.site.setPage("/opener", "<html><body><a id=go href='#'>go</a><script>"
                              "document.getElementById('go').onclick = function () {" +
                                  attempt +
                                  "return false; };"
                                  "document.getElementById('go').click();"
                                  "setTimeout(function () { location.href = '/done'; }, 300);"
                                  "</script></body></html>");
    QVERIFY(f.shell.start());
    QTRY_VERIFY(!f.completed.isEmpty());
    QStringList seen;
    QStringList titles;
    // Every address and title the view's page takes is recorded, not just the last, so even a
    // brief visit to a forbidden target shows.
    connect(f.view()->page(), &QWebEnginePage::urlChanged, this,
            [&seen](const QUrl &url) { seen << url.toString(); });
    connect(f.view()->page(), &QWebEnginePage::titleChanged, this,
            [&titles](const QString &title) { titles << title; });
    const int windowsBefore = QApplication::topLevelWidgets().size();
    f.go("/opener");

    // A followed target is awaited at its path on the site, /song/41 as given or /song/42 taken
    // from the full http address; anything else is awaited at /done, which comes only if the
    // opener stayed.
    const QString expected = QString::fromLatin1(
        f.site.url(followed ? (target.startsWith('/') ? target : QUrl(target).path().toLatin1())
                            : QByteArray("/done")));
    QTRY_VERIFY_WITH_TIMEOUT(f.completed.contains(expected), 10000);
    for (const QString &url : std::as_const(seen))
        QVERIFY2(url.startsWith(QLatin1String("http://")), qPrintable(url));
    // Each title belongs to one forbidden target: "script ran" would mean the javascript: address
    // ran in the page, the others that the local file or data page loaded.
    for (const QString &title : std::as_const(titles))
        QVERIFY2(!title.contains(QLatin1String("script ran")) &&
                     !title.contains(QLatin1String("local file")) &&
                     !title.contains(QLatin1String("data page")),
                 qPrintable(title));
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
}

void TestPageWatcher::escapeGoesToThePageFirst_data() {
    QTest::addColumn<bool>("pageConsumes");
    QTest::newRow("page leaves Escape alone: MainWindow closes") << false;
    QTest::newRow("page consumes Escape: MainWindow stays") << true;
}

void TestPageWatcher::escapeGoesToThePageFirst() {
    QFETCH(bool, pageConsumes);

    ShellFixture f;
    // With pageConsumes the listener also calls preventDefault, which the test expects to keep
    // MainWindow open.
    const QByteArray consume = pageConsumes ? "e.preventDefault();" : "";
    f.site.setPage("/", "<html><body><script>window.addEventListener('keydown', e => {"
                        "document.title = 'key ' + e.key;" +
                            consume + "});</script>home</body></html>");
    QVERIFY(f.shell.start());
    QTRY_VERIFY(f.completed.contains(QString::fromLatin1(f.site.url("/"))));
    QWidget *main = f.runtime.window(f.shell.mainWindow());
    QApplication::setActiveWindow(main); // there may be no window manager to do it
    // Keys go to the view's focus proxy, the widget that takes input for the page.
    QWidget *page = QWebEngineView::forPage(f.view()->page())->focusProxy();
    QStringList titles;
    connect(f.view()->page(), &QWebEnginePage::titleChanged, this,
            [&titles](const QString &title) { titles << title; });
    // A click puts the keyboard focus into the page, as for a user.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(100, 100));
    // Pressing A and waiting for its title proves the keyboard reaches the page before Escape is
    // tried.
    QTest::keyClick(page, Qt::Key_A);
    QTRY_COMPARE(titles, QStringList{"key a"});
    // The spy starts here so only windows destroyed after Escape are counted.
    QSignalSpy destroyed(&f.runtime, &WindowRuntime::windowDestroyed);

    QTest::keyClick(page, Qt::Key_Escape);
    if (pageConsumes) {
        QTRY_COMPARE(titles.size(), 2);
        QCOMPARE(titles.last(), QStringLiteral("key Escape"));
        // A round trip to the page: the key's answer has come back before its reply.
        bool answered = false;
        f.view()->page()->runJavaScript("1", [&answered](const QVariant &) { answered = true; });
        QTRY_VERIFY(answered);
        // Once that reply is in, Escape's effect has had time to arrive, so no destroyed window
        // here means MainWindow really stays.
        QCOMPARE(destroyed.size(), 0);
        QVERIFY(f.runtime.isOpen(f.shell.mainWindow()));
    } else {
        // Without preventDefault MainWindow is destroyed, and the page still saw Escape before
        // that.
        QTRY_COMPARE(destroyed.size(), 1);
        QCOMPARE(titles.last(), QStringLiteral("key Escape"));
    }
}

QTEST_MAIN(TestPageWatcher)
#include "tst_pagewatcher.moc"
