// SPDX-License-Identifier: GPL-3.0-or-later
#include "song/browseraddress.h"

#include <QTest>

using namespace quavrel;

// Which texts from a site or a service may send the browser somewhere, and where exactly.
class TestBrowserAddress : public QObject {
    Q_OBJECT
private slots:
    void browserAddress_data();
    void browserAddress();
    void newWindowUrl_data();
    void newWindowUrl();
};

// Each row pairs raw text with the expected encoded address. The test compares toEncoded output,
// so a refused text must give a URL that encodes to an empty byte array.
void TestBrowserAddress::browserAddress_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("address"); // encoded; empty: refused

    const auto row = [](const char *name, const QByteArray &text, const QByteArray &address) {
        QTest::newRow(name) << text << address;
    };
    row("http", "http://h.test/song.mp3", "http://h.test/song.mp3");
    // The scheme and host come back in lower case, while the path, query and fragment keep their
    // own case.
    row("https in capitals", "HTTPS://H.test/a?b=c#d", "https://h.test/a?b=c#d");
    // A trailing carriage return and line feed are dropped, and the address is still accepted.
    row("line break after", "http://h.test/song.mp3\r\n", "http://h.test/song.mp3");
    // Path bytes outside ASCII come back percent-encoded in the expected address, not as raw
    // bytes.
    row("gbk path", "http://h.test/\xb8\xe8.mp3", "http://h.test/%E6%AD%8C.mp3");
    // A javascript: or file: scheme is refused, and so is an http address with no host.
    row("script", "javascript:alert(1)", "");
    row("local file", "file:///etc/passwd", "");
    row("no host", "http://", "");
    // The text has a host, but a byte that is no GBK character is none to Qt.
    row("host no character", "https://\x9d", "");
    // A port that is not a number refuses the whole address, not just the port.
    row("port no number", "http://h.test:x/", "");
}

void TestBrowserAddress::browserAddress() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, address);
    QCOMPARE(quavrel::browserAddress(text.toStdString()).toEncoded(), address);
}

// The requested address is used when one is given. Only when it is empty is the status text read,
// trimmed of its leading space and trailing line break.
void TestBrowserAddress::newWindowUrl_data() {
    QTest::addColumn<QByteArray>("requested");
    QTest::addColumn<QByteArray>("statusText");
    QTest::addColumn<QByteArray>("address");

    QTest::newRow("requested") << QByteArray("http://h.test/a") << QByteArray("http://h.test/b")
                               << QByteArray("http://h.test/a");
    QTest::newRow("status text") << QByteArray() << QByteArray(" http://h.test/b\n")
                                 << QByteArray("http://h.test/b");
    // A requested address that is present but refused gives nothing. The status text is not tried,
    // even though it would pass.
    QTest::newRow("requested host no character")
        << QByteArray("https://\x9d") << QByteArray("http://h.test/b") << QByteArray();
    QTest::newRow("status text host no character")
        << QByteArray() << QByteArray("http://\x81/x") << QByteArray();
}

void TestBrowserAddress::newWindowUrl() {
    QFETCH(QByteArray, requested);
    QFETCH(QByteArray, statusText);
    QFETCH(QByteArray, address);
    QCOMPARE(quavrel::newWindowUrl(requested.toStdString(), statusText.toStdString()).toEncoded(),
             address);
}

QTEST_APPLESS_MAIN(TestBrowserAddress)
#include "tst_browseraddress.moc"
