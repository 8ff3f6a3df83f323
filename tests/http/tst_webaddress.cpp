// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/webaddress.h"

#include <QTest>

using namespace quavrel;

// Which texts may reach the browser as an address, and in what form.
class TestWebAddress : public QObject {
    Q_OBJECT
private slots:
    void webAddress_data();
    void webAddress();
    void newWindowAddress_data();
    void newWindowAddress();
};

void TestWebAddress::webAddress_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("address"); // empty: refused

    const auto row = [](const char *name, const QByteArray &text, const QByteArray &address) {
        QTest::newRow(name) << text << address;
    };
    row("http", "http://h.test/song.mp3", "http://h.test/song.mp3");
    row("https", "https://h.test/a?b=c#d", "https://h.test/a?b=c#d");
    row("scheme in capitals", "HTTPS://h.test/x", "HTTPS://h.test/x");
    row("port and user", "http://u:p@h.test:81/x", "http://u:p@h.test:81/x");
    row("ipv6 host", "http://[::1]:8080/x", "http://[::1]:8080/x");
    row("trailing LF", "http://h.test/song.mp3\n", "http://h.test/song.mp3");
    row("trailing CR LF", "http://h.test/song.mp3\r\n", "http://h.test/song.mp3");
    row("spaces and tab around", " \thttp://h.test/song.mp3 ", "http://h.test/song.mp3");
    // Line breaks and tabs inside the address are dropped, neither kept nor cause to refuse.
    row("line breaks inside", "http://h.te\r\nst/so\tng.mp3", "http://h.test/song.mp3");
    // The length 18 keeps the trailing NUL in the text: 2 control bytes, 14 of address, DEL and
    // NUL. The bytes around are trimmed; DEL is not below 0x20 and stays.
    row("other C0 controls around",
        QByteArray("\x01\x1f"
                   "http://h.test/\x7f\x00",
                   18),
        "http://h.test/\x7f");
    // Schemes other than http and https are refused whatever follows them.
    row("file", "file:///etc/passwd", "");
    row("javascript", "javascript:alert(1)", "");
    row("javascript behind a tab", "\tjavascript:alert(1)", "");
    row("data", "data:text/html,<b>x</b>", "");
    row("about", "about:blank", "");
    row("relative path", "/song/1", "");
    row("no scheme", "h.test/song/1", "");
    // The scheme must be followed by two slashes.
    row("scheme without slashes", "http:h.test/x", "");
    row("empty host", "http:///etc/passwd", "");
    // A host left empty once a user or a port is taken off is refused.
    row("host only a port", "http://:80/x", "");
    row("host only a user", "http://user@/x", "");
    row("empty ipv6 host", "http://[]/x", "");
    // Backslashes do not stand in for slashes.
    row("backslash ends the host", "http:\\\\h.test", "");
    // The address must begin the text; one found later in it is not taken.
    row("scheme inside the text", "x http://h.test/", "");
    row("empty", "", "");
    row("ERR1002 with a line break", "ERR1002\r\n", "");
}

void TestWebAddress::webAddress() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, address);
    // An empty result is the refusal that the address column marks.
    QCOMPARE(QByteArray::fromStdString(quavrel::webAddress(text.toStdString())), address);
}

// The requested address wins when accepted; when one was requested but refused, the status text is
// not tried; only when none was requested does the status text count, and it must pass the same
// check.
void TestWebAddress::newWindowAddress_data() {
    QTest::addColumn<QByteArray>("requested");
    QTest::addColumn<QByteArray>("statusText");
    QTest::addColumn<QByteArray>("address");

    QTest::newRow("requested web address")
        << QByteArray("http://h.test/a") << QByteArray("http://h.test/b")
        << QByteArray("http://h.test/a");
    QTest::newRow("none requested: the status text")
        << QByteArray() << QByteArray("http://h.test/b") << QByteArray("http://h.test/b");
    QTest::newRow("requested file: no fallback")
        << QByteArray("file:///etc/passwd") << QByteArray("http://h.test/b") << QByteArray();
    QTest::newRow("status text a script")
        << QByteArray() << QByteArray("javascript:x()") << QByteArray();
    QTest::newRow("nothing at all") << QByteArray() << QByteArray() << QByteArray();
}

void TestWebAddress::newWindowAddress() {
    QFETCH(QByteArray, requested);
    QFETCH(QByteArray, statusText);
    QFETCH(QByteArray, address);
    QCOMPARE(QByteArray::fromStdString(
                 quavrel::newWindowAddress(requested.toStdString(), statusText.toStdString())),
             address);
}

QTEST_APPLESS_MAIN(TestWebAddress)
#include "tst_webaddress.moc"
