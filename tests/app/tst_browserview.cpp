// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browserview.h"
#include "platform/gbktext.h"
#include "tests/support/testsite.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

using namespace quavrel;

namespace {

// One event as recorded by the fixture: its code and the address url() returned while the sink was
// still running for it.
struct Seen {
    int event;
    QString url;
};

// A BrowserView on its own, recording every event with what `url` read inside it.
struct ViewFixture {
    // The view is sized and shown so it exists on screen before any load. The sink records every
    // event, including the address read during the event itself. Returning std::nullopt leaves the
    // view to decide for itself.
    ViewFixture() {
        view.resize(400, 300);
        view.show();
        view.setEventSink([this](int event, const QVariantList &) -> std::optional<bool> {
            seen.push_back({event, url()});
            // The sink answers only BeforeNavigate, and only when refuse is set. For example,
            // ".../first" gets true and ".../blocked" gets false, so only the latter is refused.
            if (event == BeforeNavigate && refuse)
                return !url().contains(QLatin1String("/blocked"));
            return std::nullopt;
        });
    }
    // Reads BrowserUrl and converts it through toText and fromGbk. Called from inside the sink, it
    // gives the address the view reports during that event rather than after it.
    QString url() const { return fromGbk(toText(view.readProperty(BrowserUrl))); }
    QString text(int property) const { return fromGbk(toText(view.readProperty(property))); }
    // site.url(path) builds the address on the local site, and navigate takes it as a std::string.
    void go(const QByteArray &path) { view.navigate(site.url(path).toStdString()); }
    // Keeps arrival order and duplicates, so a url seen by several events of one code appears
    // several times.
    QStringList urlsOf(int event) const {
        QStringList urls;
        for (const Seen &s : seen)
            if (s.event == event)
                urls << s.url;
        return urls;
    }

    // Declared before view, so the site is built first and destroyed last.
    TestSite site;
    BrowserView view;
    std::vector<Seen> seen;
    // Off by default, so the sink decides no navigation.
    bool refuse = false;
};

} // namespace

class TestBrowserView : public QObject {
    Q_OBJECT
private slots:
    void silentSuppressesDialogs_data();
    void silentSuppressesDialogs();
    void urlInsideEventsIsTheEventsAddress();
    void beforeNavigateFalseCancels();
    void statusTextPersists();
    void newWindowWithoutHandlerStaysOnTheWeb_data();
    void newWindowWithoutHandlerStaysOnTheWeb();
    void fontSizeIsClampedZoom_data();
    void fontSizeIsClampedZoom();
    void offlineBlocksLoads();
    void profileKeepsNothing();
    void pageMetadataIsReadApart_data();
    void pageMetadataIsReadApart();
};

// Each of the three dialog kinds is run once with silent on and once with it off.
void TestBrowserView::silentSuppressesDialogs_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("silent");

    const QByteArray alert = "alert('a')";
    const QByteArray confirm = "confirm('c')";
    const QByteArray prompt = "prompt('p', 'x')";
    QTest::newRow("alert, silent") << alert << true;
    QTest::newRow("alert, not silent") << alert << false;
    QTest::newRow("confirm, silent") << confirm << true;
    QTest::newRow("confirm, not silent") << confirm << false;
    QTest::newRow("prompt, silent") << prompt << true;
    QTest::newRow("prompt, not silent") << prompt << false;
}

void TestBrowserView::silentSuppressesDialogs() {
    QFETCH(QByteArray, script);
    QFETCH(bool, silent);

    ViewFixture f;
    f.view.writeProperty(BrowserSilent, silent);
    // The written value must read back unchanged before the page is loaded.
    QCOMPARE(toBool(f.view.readProperty(BrowserSilent)), silent);
    int dialogs = 0;
    QTimer dismisser;
    // Polls every 20 ms for an active modal widget, counts it and closes it. Without this, a
    // dialog shown when not silent would hold the script and the title would never change.
    connect(&dismisser, &QTimer::timeout, this, [&dialogs] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++dialogs;
            modal->close();
        }
    });
    dismisser.start(20);
    // The title is set only after the dialog call returns, so a caption of "done" means the script
    // got past the dialog.
    f.site.setPage("/dialog", "<html><body><script>" + script +
                                  ";document.title='done'</script></body></html>");
    f.go("/dialog");
    QTRY_COMPARE_WITH_TIMEOUT(f.text(BrowserCaption), QStringLiteral("done"), 20000);
    // Exactly one dialog when not silent, and none at all when silent.
    QCOMPARE(dialogs, silent ? 0 : 1);
}

void TestBrowserView::urlInsideEventsIsTheEventsAddress() {
    ViewFixture f;
    // The query is kept in the expected address, so a url stripped of "?q=1" would not match.
    const QString target = QString::fromLatin1(f.site.url("/page?q=1"));
    f.go("/page?q=1");
    QTRY_VERIFY_WITH_TIMEOUT(f.urlsOf(DocumentReady).contains(target), 20000);
    QVERIFY(f.urlsOf(BeforeNavigate).contains(target));
    QVERIFY(f.urlsOf(NavigateComplete).contains(target));
    // Outside the events: the current location; in other events too.
    QCOMPARE(f.url(), target);
    // Any DownloadComplete events must also have seen the page's own address.
    for (const Seen &s : f.seen)
        if (s.event == DownloadComplete)
            QCOMPARE(s.url, target);
}

void TestBrowserView::beforeNavigateFalseCancels() {
    ViewFixture f;
    f.refuse = true;
    f.go("/first");
    const QString first = QString::fromLatin1(f.site.url("/first"));
    QTRY_VERIFY_WITH_TIMEOUT(f.urlsOf(DocumentReady).contains(first), 20000);
    // The spy is made only after the first page is ready, so it counts just the refused attempt.
    QSignalSpy finished(f.view.page(), &QWebEnginePage::loadFinished);
    f.go("/blocked");
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // A refused navigation leaves the location on the first page, and the site never receives a
    // request for /blocked.
    QCOMPARE(f.url(), first);
    QVERIFY(!f.site.targets().contains("/blocked"));
}

void TestBrowserView::statusTextPersists() {
    ViewFixture f;
    // Before any page has set it, the status text reads as empty.
    QCOMPARE(f.text(BrowserStatusText), QString());
    f.site.setPage("/status", "<html><body><script>window.status = 'hello'</script></body></html>");
    f.go("/status");
    QTRY_COMPARE_WITH_TIMEOUT(f.text(BrowserStatusText), QStringLiteral("hello"), 20000);
    QVERIFY(!f.urlsOf(StatusTextChange).isEmpty());
    // /plain sets no status, so whatever it serves must leave the earlier text alone.
    f.go("/plain");
    QTRY_VERIFY_WITH_TIMEOUT(!f.urlsOf(DocumentReady).filter("/plain").isEmpty(), 20000);
    // Once /plain's document is ready, the text set by the previous page is still there.
    QCOMPARE(f.text(BrowserStatusText), QStringLiteral("hello"));
}

void TestBrowserView::fontSizeIsClampedZoom_data() {
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("level");
    // Writes outside 0..4 are clamped: -3 reads back as 0 and 9 reads back as 4.
    QTest::newRow("below range") << -3 << 0;
    QTest::newRow("smallest") << 0 << 0;
    QTest::newRow("medium") << 2 << 2;
    QTest::newRow("largest") << 4 << 4;
    QTest::newRow("above range") << 9 << 4;
}

void TestBrowserView::fontSizeIsClampedZoom() {
    QFETCH(int, written);
    QFETCH(int, level);

    ViewFixture f;
    f.view.writeProperty(BrowserFontSize, written);
    QCOMPARE(toInt(f.view.readProperty(BrowserFontSize)), level);
    const double zoom = f.view.page()->zoomFactor();
    // Level 2 is the neutral point. Levels above it zoom in and levels below zoom out, and at
    // exactly 2 neither comparison holds.
    QCOMPARE(zoom > 1.0, level > 2);
    QCOMPARE(zoom < 1.0, level < 2);
}

void TestBrowserView::offlineBlocksLoads() {
    ViewFixture f;
    // The spy exists before offline is written, so both loads are counted: the first at index 0,
    // the second at index 1.
    QSignalSpy finished(f.view.page(), &QWebEnginePage::loadFinished);
    f.view.writeProperty(BrowserOffline, true);
    QVERIFY(toBool(f.view.readProperty(BrowserOffline)));
    f.go("/offline");
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // The first argument of loadFinished is the ok flag; offline, the load fails and the site
    // records no request at all.
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(f.site.targets().isEmpty());

    f.view.writeProperty(BrowserOffline, false);
    f.go("/online");
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    // targets() accumulates across loads, so after going back online it holds /online.
    QCOMPARE(finished.last().first().toBool(), true);
    QVERIFY(f.site.targets().contains("/online"));
}

void TestBrowserView::profileKeepsNothing() {
    ViewFixture f;
    QVERIFY(f.view.profile()->isOffTheRecord());
}

void TestBrowserView::newWindowWithoutHandlerStaysOnTheWeb_data() {
    QTest::addColumn<QByteArray>("target");
    // expected is the page BrowserView shows afterwards.
    QTest::addColumn<QByteArray>("expected"); // the page BrowserView shows afterwards

    QTest::newRow("web address: followed in place") << QByteArray("/next") << QByteArray("/next");
    QTest::newRow("javascript: not followed")
        << QByteArray("javascript:document.title='script ran'") << QByteArray("/done");
    QTest::newRow("data: not followed")
        << QByteArray("data:text/html,<title>data page</title>") << QByteArray("/done");
}

// A request no handler refuses proceeds, in this one view, and only to a web address.
void TestBrowserView::newWindowWithoutHandlerStaysOnTheWeb() {
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, expected);

    ViewFixture f;
    // The page calls window.open, then moves itself to /done after 300 ms. A web address is
    // followed in this same view, so /next becomes ready. A javascript: or data: target is not
    // followed, so only the timer's /done loads.
    f.site.setPage("/opener", "<html><body><script>window.open(\"" + target +
                                  "\");setTimeout(function () { location.href = '/done'; }, 300);"
                                  "</script></body></html>");
    QStringList titles;
    // Collects every title the page ever has, so a javascript: target that ran or a data: page
    // that loaded would leave its title here.
    connect(f.view.page(), &QWebEnginePage::titleChanged, this,
            [&titles](const QString &title) { titles << title; });
    f.go("/opener");
    QTRY_VERIFY_WITH_TIMEOUT(
        f.urlsOf(DocumentReady).contains(QString::fromLatin1(f.site.url(expected))), 10000);
    QVERIFY(!titles.contains(QStringLiteral("script ran")));
    QVERIFY(!titles.contains(QStringLiteral("data page")));
    // Each row opens exactly one window, and NewWindow is raised exactly once for it.
    QCOMPARE(f.urlsOf(NewWindow).size(), 1);
}

void TestBrowserView::pageMetadataIsReadApart_data() {
    QTest::addColumn<QByteArray>("head");
    // script is the page's own, run before the report is read.
    QTest::addColumn<QByteArray>("script"); // the page's own, run before the report is read
    // jsonld is the number of scripts reported.
    QTest::addColumn<int>("jsonld");        // scripts reported
    // ogTitle is the first og:title reported.
    QTest::addColumn<QString>("ogTitle");   // the first og:title reported

    // The head holds one JSON-LD script with a non-ASCII name, og:title and music:album metas, and
    // a meta with property="description". Only two meta entries are expected, so that last one is
    // not reported.
    const QByteArray head =
        R"(<script type="application/ld+json">{"@type":"MusicRecording","name":"歌"}</script>
<meta property="og:title" content="Song"><meta name="music:album" content="Album">
<meta property="description" content="not ours">)";
    const QString song = QStringLiteral("Song");
    QTest::newRow("plain") << head << QByteArray() << 1 << song;
    // The page's scripts redefine what a script of the page's own world would use: the
    // report is read in a world of its own, with its own functions.
    QTest::newRow("page redefines the DOM")
        << head << QByteArray(R"(Document.prototype.querySelectorAll = () => [];
Element.prototype.getAttribute = () => 'forged'; JSON.stringify = () => '{"forged":1}';
Object.defineProperty(Node.prototype, 'textContent', {get() { return 'forged'; }});)")
        << 1 << song;
    // Twenty scripts of 300,000 characters: 4 MiB in all is the most taken.
    QTest::newRow("megabytes of metadata")
        << QByteArray()
        << QByteArray(R"(for (let i = 0; i < 20; ++i) { const s = document.createElement('script');
s.type = 'application/ld+json'; s.textContent = 'x'.repeat(300000); document.head.append(s); })")
        << 13 << QString();
}

// What a song page says of itself is read where the page's scripts cannot reach, and bounded.
void TestBrowserView::pageMetadataIsReadApart() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, script);
    QFETCH(int, jsonld);
    QFETCH(QString, ogTitle);

    ViewFixture f;
    // The head declares UTF-8, so the JSON-LD name arrives intact. The page's script runs in the
    // head, after the metadata is already in place.
    f.site.setPage("/meta",
                   "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Title</title>" +
                       head + "<script>" + script + "</script></head><body>x</body></html>");
    f.go("/meta");
    QTRY_VERIFY_WITH_TIMEOUT(!f.view.pageMetadata().isEmpty(), 20000);
    // The report is a JSON object with "jsonld", "title", "url" and "meta" keys.
    const QJsonObject report = QJsonDocument::fromJson(f.view.pageMetadata()).object();
    QCOMPARE(report.value("jsonld").toArray().size(), jsonld);
    QCOMPARE(report.value("title").toString(), QStringLiteral("Title"));
    QCOMPARE(report.value("url").toString(), QString::fromLatin1(f.site.url("/meta")));
    const QJsonArray meta = report.value("meta").toArray();
    if (!ogTitle.isEmpty()) {
        QCOMPARE(meta.size(), 2);
        // Each meta entry is a [name, content] array, e.g. ["og:title", "Song"], kept in document
        // order.
        QCOMPARE(meta.at(0).toArray().at(1).toString(), ogTitle);
        QCOMPARE(meta.at(1).toArray().at(0).toString(), QStringLiteral("music:album"));
        // The JSON-LD is reported as its raw text, not as a parsed object.
        QCOMPARE(report.value("jsonld").toArray().at(0).toString(),
                 QString::fromUtf8(R"({"@type":"MusicRecording","name":"歌"})"));
    }
    // Another page: the report was the last one's and is not handed out for it.
    f.go("/other");
    // The wait ends only once the report carries the new page's address.
    QTRY_VERIFY_WITH_TIMEOUT(f.view.pageMetadata().contains("/other"), 20000);
}

QTEST_MAIN(TestBrowserView)
#include "tst_browserview.moc"
