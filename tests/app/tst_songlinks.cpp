// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/shellfixture.h"
#include "tests/support/testhelpers.h"

#include "album/batchwindow.h"
#include "album/songbatches.h"
#include "album/songlinks.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWebEnginePage>

using namespace quavrel;

namespace {

// "id title" of each song, HOST and OTHER standing for the two sites.
QStringList describe(const QList<SongLink> &songs) {
    // Joins each link's id (a std::string) and title with a space. Tables compare the result as
    // plain strings in page order.
    QStringList out;
    for (const SongLink &song : songs)
        out << QString::fromStdString(song.id) + QLatin1Char(' ') + song.title;
    return out;
}

// The href is single-quoted and the text goes in unescaped, so rows can nest markup, entities or
// images inside a link.
QByteArray a(const QByteArray &href, const QByteArray &text) {
    return "<a href='" + href + "'>" + text + "</a>";
}

} // namespace

class TestSongLinks : public QObject {
    Q_OBJECT
private slots:
    void songIdOf_data();
    void songIdOf();
    void songsOnPage_data();
    void songsOnPage();
    void manyLinksAreCapped();
    void rightClickMenu_data();
    void rightClickMenu();
    void menuEntries_data();
    void menuEntries();
};

void TestSongLinks::songIdOf_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("isSong");
    QTest::addColumn<QByteArray>("id");

    // The id ends at the next "/". A query, however, stays part of the id, as the next row shows.
    QTest::newRow("id") << QByteArray("http://h.test/song/12345") << true << QByteArray("12345");
    QTest::newRow("id and more path")
        << QByteArray("http://h.test/song/7/lyrics") << true << QByteArray("7");
    QTest::newRow("query kept") << QByteArray("http://h.test/song/7?a=1") << true
                                << QByteArray("7?a=1");
    // Scheme, host and the "song" segment match whatever their case, but the id keeps its letters
    // as written.
    QTest::newRow("letters folded, id keeps its case")
        << QByteArray("HTTP://H.TEST/SONG/AbC") << true << QByteArray("AbC");
    // The bare prefix still counts as a song address, with an empty id.
    QTest::newRow("prefix alone") << QByteArray("http://h.test/song/") << true << QByteArray();
    // The prefix need not start the address. Here it is found inside a query, and the id "9" is
    // read from that point.
    QTest::newRow("prefix inside another address")
        << QByteArray("http://x.test/go?to=http://h.test/song/9/x") << true << QByteArray("9");
    // An https scheme, a longer host and "songs" all fail the prefix match.
    QTest::newRow("secure scheme") << QByteArray("https://h.test/song/1") << false << QByteArray();
    QTest::newRow("other host") << QByteArray("http://h.test.x/song/1") << false << QByteArray();
    QTest::newRow("songs") << QByteArray("http://h.test/songs/1") << false << QByteArray();
}

// The page watcher's rule, in one routine.
void TestSongLinks::songIdOf() {
    QFETCH(QByteArray, address);
    QFETCH(bool, isSong);
    QFETCH(QByteArray, id);

    const auto found = quavrel::songIdOf(address.toStdString(), "http://h.test/song/");
    // A non-song address gives an empty optional. The id is compared only when one was found.
    QCOMPARE(found.has_value(), isSong);
    if (isSong)
        QCOMPARE(QByteArray::fromStdString(*found), id);
}

void TestSongLinks::songsOnPage_data() {
    QTest::addColumn<QByteArray>("page");   // the main page's body
    QTest::addColumn<QStringList>("songs"); // "id title", in order

    const QByteArray long100(100, 'x');
    // Each frame's links stand where its iframe does. The order is 1, then frame /f/2 gives 2,
    // then 3, then /f/nested gives 4 followed by its own inner frame /f/5 with 5.
    QTest::newRow("page order across frames")
        << a("/song/1", "One") + "<iframe src='/f/2'></iframe>" + a("/song/3", "Three") +
               "<iframe src='/f/nested'></iframe>"
        << QStringList{"1 One", "2 Two", "3 Three", "4 Four", "5 Five"};
    // A trailing slash, query or fragment does not make a second entry for a song, and the first
    // title seen is kept. So "/song/7?from=list" and "/song/8?x#y" add nothing new.
    QTest::newRow("one entry per song page, the first title")
        << a("/song/7", "First") + a("/song/7/", "Second") + a("/song/8", "Eight") +
               a("/song/7?from=list", "Query") + a("/song/7#top", "Fragment") +
               a("/song/8?x#y", "Both")
        << QStringList{"7 First", "8 Eight"};
    // Whitespace collapses, and an empty or image-only link takes its id as its title. Entities
    // decode and tags drop, so row 11 reads "<b>粗</b>". Titles stop at 80 UTF-16 units: 100 x's
    // become 80. In row 14, 79 x's plus the emoji (two units) would make 81, so the emoji and the
    // "y" after it are both dropped.
    QTest::newRow("titles are plain, trimmed text")
        << a("/song/9", "  two \n  words ") + a("/song/10", "") +
               a("/song/11", "<b>&lt;b&gt;粗&lt;/b&gt;</b>") + a("/song/12", long100) +
               a("/song/13", "<img alt='pic'>") + a("/song/14", QByteArray(79, 'x') + "😀y")
        << QStringList{"9 two words",  "10 10",
                       "11 <b>粗</b>", "12 " + QString(80, 'x'),
                       "13 13",        "14 " + QString(79, 'x')};
    // Only the relative "/SONG/21" passes. It resolves against the page's http host, and "SONG"
    // matches in any case. An https address, "songs", the other host, an album path and a script
    // link are all rejected.
    QTest::newRow("the prefix rule")
        << a("https://HOST/song/20", "secure") + a("/SONG/21", "capitals") +
               a("/songs/22", "songs") + a("http://OTHER/song/23", "other host") +
               a("/album/24", "album") + a("javascript:void(0)", "script")
        << QStringList{"21 capitals"};
    // The cross-host frame is read too. Its absolute link back to HOST counts as song 30, while
    // its relative "/song/32" resolves against its own host and is dropped.
    QTest::newRow("a frame from another host")
        << QByteArray("<iframe src='http://OTHER/f/cross'></iframe>") + a("/song/31", "After")
        << QStringList{"30 Linked from elsewhere", "31 After"};
    // The page replaces querySelectorAll, JSON.stringify and the quavrelAnswerLinks hook, and the
    // expected list stays the same.
    QTest::newRow("the page's own scripts change nothing")
        << QByteArray("<script>document.querySelectorAll = function () { return []; };"
                      "JSON.stringify = function () { return '{}'; };"
                      "window.quavrelAnswerLinks = function () {};</script>") +
               a("/song/40", "Forty")
        << QStringList{"40 Forty"};
    // The hostile frame floods every reachable window with forged messages and console lines. Its
    // real link 50 still appears, in page order, between link 49 and frame /f/2's link.
    QTest::newRow("a frame cannot ask for or answer as another")
        << a("/song/49", "Before") + "<iframe src='http://OTHER/f/hostile'></iframe>" +
               "<iframe src='/f/2'></iframe>"
        << QStringList{"49 Before", "50 Fifty", "2 Two"};
    // The about:blank frame gives nothing. The sandboxed frame is still read, and its link comes
    // before the page's own because the frame comes first.
    QTest::newRow("a blank frame and a sandboxed one")
        << QByteArray("<iframe src='about:blank'></iframe>"
                      "<iframe sandbox src='/f/2'></iframe>") +
               a("/song/60", "Sixty")
        << QStringList{"2 Two", "60 Sixty"};
    // With no song links the result is an empty list, not a failure.
    QTest::newRow("no links") << QByteArray("<p>nothing</p>") << QStringList{};
}

// Links are read from the page and every frame, in page order.
void TestSongLinks::songsOnPage() {
    QFETCH(QByteArray, page);
    QFETCH(QStringList, songs);

    // The fixture's site serves HOST's pages, while a second TestSite serves OTHER's.
    ShellFixture f;
    TestSite other;
    // Another host, not only another port: "localhost" is no prefix of "127.0.0.1".
    const QByteArray otherHost = "localhost:" + QByteArray::number(other.port());
    // Placeholders are swapped for real addresses only at run time, once both servers' ports are
    // known.
    page.replace("HOST", f.site.hostAndPort()).replace("OTHER", otherHost);
    f.site.setPage("/album",
                   "<html><head><meta charset='utf-8'></head><body>" + page + "</body></html>");
    f.site.setPage("/f/2", "<html><body>" + a("/song/2", "Two") + "</body></html>");
    f.site.setPage("/f/nested", "<html><body>" + a("/song/4", "Four") +
                                    "<iframe src='/f/5'></iframe></body></html>");
    f.site.setPage("/f/5", "<html><body>" + a("/song/5", "Five") + "</body></html>");
    // The absolute "/song/30" address points at HOST from inside OTHER's frame. That is why the "a
    // frame from another host" row expects 30 but not 32.
    other.setPage("/f/cross", "<html><body>" + a(f.site.url("/song/30"), "Linked from elsewhere") +
                                  a("/song/32", "its own host") + "</body></html>");
    // It sends requests of its own to every window it can reach and prints look-alike
    // reports, all the time.
    other.setPage("/f/hostile",
                  "<script>setInterval(function () {"
                  "  var all = [parent].concat(Array.from({length: parent.frames.length},"
                  "      function (_, i) { return parent.frames[i]; }));"
                  "  all.forEach(function (w) { w.postMessage({quavrelLinks: 'forged'}, '*'); });"
                  "  console.log('qv:L{\"n\":\"forged\",\"p\":\"1\",\"k\":0,\"i\":[]}');"
                  "}, 1);</script>" +
                      a(f.site.url("/song/50"), "Fifty"));
    QVERIFY(f.shell.start());
    QSignalSpy loaded(f.view()->page(), &QWebEnginePage::loadFinished);
    f.go("/album");
    // Waits for a finished load whose address really ends in "/album" before reading any links.
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && f.url().endsWith("/album"), 15000);

    // The optional tells "no answer yet" apart from an answer that is an empty list.
    std::optional<QList<PageLink>> links;
    // The links arrive through a callback, so the lines after it poll until it has run.
    f.view()->readPageLinks([&](const QList<PageLink> &read) { links = read; });
    QTRY_VERIFY_WITH_TIMEOUT(links.has_value(), 5000);
    // The raw links are filtered through the shell's configured song prefix, the same rule
    // songIdOf tests.
    QCOMPARE(describe(songLinks(*links, f.shell.config().songPagePrefix)), songs);
}

// A page with more links than are read from one frame is read, up to the limit.
void TestSongLinks::manyLinksAreCapped() {
    ShellFixture f;
    QByteArray page = "<html><body>";
    // 3000 links over the limit, all with empty titles, so only the count and order matter.
    for (int i = 0; i < PageLinkCollector::FrameLinkLimit + 3000; ++i)
        page += a("/song/" + QByteArray::number(i), "");
    f.site.setPage("/many", page + "</body></html>");
    QVERIFY(f.shell.start());
    QSignalSpy loaded(f.view()->page(), &QWebEnginePage::loadFinished);
    f.go("/many");
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && f.url().endsWith("/many"), 15000);

    std::optional<QList<PageLink>> links;
    f.view()->readPageLinks([&](const QList<PageLink> &read) { links = read; });
    QTRY_VERIFY_WITH_TIMEOUT(links.has_value(), 5000);
    // Exactly FrameLinkLimit links come back. The last one is "/song/<limit-1>", so the first
    // links in page order are the ones kept.
    QCOMPARE(links->size(), PageLinkCollector::FrameLinkLimit);
    QCOMPARE(links->last().url.path(),
             QStringLiteral("/song/%1").arg(PageLinkCollector::FrameLinkLimit - 1));
}

void TestSongLinks::rightClickMenu_data() {
    QTest::addColumn<QByteArray>("page"); // a block at the top left takes the click
    QTest::addColumn<QStringList>("added");

    // With a zero-margin body, this block covers the point (40,40) that the right click is sent
    // to.
    const QByteArray block = "style='display:block;width:300px;height:200px'";
    // The 320×220 frame sits at the top left, and its 300×200 link block lies under the click. The
    // click therefore lands on a song link inside the frame, and both entries appear.
    QTest::newRow("on a song link in a frame")
        << "<iframe src='/f/2' style='width:320px;height:220px;border:0'></iframe>" +
               a("/song/3", "Three")
        << QStringList{"下载这首歌…", "下载本页歌曲…"};
    // The click falls on plain text, but the page holds a song link, so only the page entry is
    // added.
    QTest::newRow("on a page with songs")
        << "<div " + block + ">text</div>" + a("/song/3", "Three") << QStringList{"下载本页歌曲…"};
    // "/album/3" is no song link, so nothing is added and the menu starts with the browser's own
    // entries.
    QTest::newRow("on a page without songs")
        << "<div " + block + ">text</div>" + a("/album/3", "Album") << QStringList{};
}

// The browser's own menu, with the entries added above its own.
void TestSongLinks::rightClickMenu() {
    QFETCH(QByteArray, page);
    QFETCH(QStringList, added);

    ShellFixture f;
    f.site.setPage("/album", "<html><body style='margin:0'>" + page + "</body></html>");
    f.site.setPage("/f/2", "<html><body style='margin:0'><a href='/song/2' style='display:block;"
                           "width:300px;height:200px'>Two</a></body></html>");
    QVERIFY(f.shell.start());
    QSignalSpy loaded(f.view()->page(), &QWebEnginePage::loadFinished);
    f.go("/album");
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && f.url().endsWith("/album"), 15000);
    QVERIFY(QTest::qWaitForWindowExposed(f.view()->window()));

    // The right click is sent to the view's focus proxy's focus proxy.
    QWidget *render = f.view()->focusProxy()->focusProxy();
    QVERIFY(render);
    const QStringList texts = test::contextMenuTexts(render, QPoint(40, 40));
    QVERIFY(!texts.isEmpty());
    // The added entries come first, in order. At least one browser entry must follow them, and the
    // page entry must not appear again below.
    QCOMPARE(texts.mid(0, added.size()), added);
    QVERIFY2(texts.size() > added.size(), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(!texts.mid(added.size()).contains(QStringLiteral("下载本页歌曲…")));
}

void TestSongLinks::menuEntries_data() {
    QTest::addColumn<QByteArray>("link");     // under the pointer
    QTest::addColumn<QByteArrayList>("page"); // the page's links
    QTest::addColumn<QStringList>("entries"); // added to the menu
    QTest::addColumn<QStringList>("opened");  // titles in the window the first entry opens

    const QString thisSong = QStringLiteral("下载这首歌…");
    const QString pageSongs = QStringLiteral("下载本页歌曲…");
    // On a song link, the window that opens lists the hovered link's own text. The page entries
    // list each song under its id, because their page links have empty titles.
    QTest::newRow("on a song link") << QByteArray("/song/1") << QByteArrayList{"/song/1", "/song/2"}
                                    << QStringList{thisSong, pageSongs} << QStringList{"link text"};
    QTest::newRow("elsewhere on a page with songs")
        << QByteArray() << QByteArrayList{"/x", "/song/2", "/song/3"} << QStringList{pageSongs}
        << QStringList{"2", "3"};
    // A hovered link that is no song counts the same as no link: only the page entry is offered.
    QTest::newRow("on another link of a page with songs")
        << QByteArray("/x") << QByteArrayList{"/song/2"} << QStringList{pageSongs}
        << QStringList{"2"};
    QTest::newRow("a page without songs")
        << QByteArray() << QByteArrayList{"/x"} << QStringList{} << QStringList{};
}

void TestSongLinks::menuEntries() {
    QFETCH(QByteArray, link);
    QFETCH(QByteArrayList, page);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, opened);

    ShellFixture f;
    QVERIFY(f.shell.start());
    // An empty path gives an empty QUrl, standing for "no link under the pointer".
    const auto url = [&](const QByteArray &path) {
        return path.isEmpty() ? QUrl() : QUrl(QString::fromLatin1(f.site.url(path)));
    };
    QList<PageLink> pageLinks;
    for (const QByteArray &path : page)
        pageLinks.append({url(path), QString(), QString()});

    QMenu menu;
    // The standard action is added before extendMenu. The check below that it is still last shows
    // the new entries went above it.
    QAction *standard = menu.addAction(QStringLiteral("standard"));
    f.shell.batches()->extendMenu(&menu, {url(link), QStringLiteral("link text"), QString()},
                                  pageLinks);
    QStringList added;
    // Separators are skipped, so only the entries' texts are compared.
    for (QAction *action : menu.actions())
        if (action != standard && !action->isSeparator())
            added << action->text();
    QCOMPARE(added, entries);
    QCOMPARE(menu.actions().last(), standard);

    if (entries.isEmpty())
        return;
    // The first entry is "this song" when the pointer is on a song link, and "page songs"
    // otherwise. Either one must open exactly one batch window.
    menu.actions().first()->trigger();
    QCOMPARE(f.shell.batches()->windows().size(), 1);
    BatchWindow *window = f.shell.batches()->windows().first();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("批量下载"));
    QStringList listed;
    for (int i = 0; i < window->songList()->topLevelItemCount(); ++i) {
        // Every listed song starts checked.
        QCOMPARE(window->songList()->topLevelItem(i)->checkState(0), Qt::Checked);
        listed << window->songList()->topLevelItem(i)->text(0);
    }
    QCOMPARE(listed, opened);
}

QTEST_MAIN(TestSongLinks)
#include "tst_songlinks.moc"
