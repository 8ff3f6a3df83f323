// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/urlsplit.h"

#include <QTest>

using namespace quavrel;

class TstUrlSplit : public QObject {
    Q_OBJECT

private slots:
    void split_data();
    void split();
};

// Each row fixes four results for one text: the host lower-cased, the host with what follows its
// colon, the port (80 with no colon, else the leading digits as an int, 0 when there are none) and
// the path with its query and fragment.
void TstUrlSplit::split_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("hostWithPort");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("path");

    // Keeps every row on one line beside its name.
    const auto row = [](const char *name, const QByteArray &url, const QByteArray &host,
                        const QByteArray &hostWithPort, int port, const QByteArray &path) {
        QTest::newRow(name) << url << host << hostWithPort << port << path;
    };
    row("port, path and query", "http://Host.Test:8080/a/b?x=1", "host.test", "host.test:8080",
        8080, "/a/b?x=1");
    row("host alone", "http://host.test", "host.test", "host.test", 80, "/");
    row("fragment kept", "http://host.test/a/b#f", "host.test", "host.test", 80, "/a/b#f");
    row("no scheme", "Host.Test/x", "host.test", "host.test", 80, "/x");
    row("colon without port", "http://host.test:/x", "host.test", "host.test:", 0, "/x");
    row("scheme in capitals", "HTTP://Host.Test/x", "http", "http:", 0, "//Host.Test/x");
    row("https", "https://host.test/p", "https", "https:", 0, "//host.test/p");
    row("scheme in the query", "host.test/go?u=http://other.test/z", "other.test", "other.test", 80,
        "/z");
    row("host inside the scheme", "http://p/x", "p", "p", 80, "//p/x");
    row("empty host", "http:///x", "", "", 80, "///x");
    row("scheme alone", "http://", "", "", 80, "//");
    row("empty", "", "", "", 80, "/");

    row("port followed by letters", "http://h.test:80ab/x", "h.test", "h.test:80ab", 80, "/x");
    row("port that is no number", "http://h.test:ab/x", "h.test", "h.test:ab", 0, "/x");
    // A leading minus sign is read with the digits.
    row("negative port", "http://h.test:-5/x", "h.test", "h.test:-5", -5, "/x");
    row("port in full-width digits", "http://h.test:\xA3\xB8\xA3\xB1/x", "h.test",
        "h.test:\xA3\xB8\xA3\xB1", 81, "/x");
    // 99999999999 is past 2,147,483,647, so the port stops at the largest int.
    row("port beyond int saturates", "http://h.test:99999999999/", "h.test", "h.test:99999999999",
        2147483647, "/");
    row("port only", "http://:8080/x", "", ":8080", 8080, "//:8080/x");
    // The port stops at the first character that is no digit: "1:2" gives 1.
    row("second colon stays in the port", "http://h.test:1:2/x", "h.test", "h.test:1:2", 1, "/x");
    row("scheme after text", "see http://H.test", "h.test", "h.test", 80, "/");
    row("path in capitals", "http://h.test/A/B", "h.test", "h.test", 80, "/A/B");
    // The slash right after the lead byte is taken as that character's second byte, so it does not
    // end the host and the path falls back to "/".
    row("slash behind a lead byte", "http://h\xB0/x", "h\xB0/x", "h\xB0/x", 80, "/");
    // B0 41: a two-byte character whose second byte is 'A', which is no letter.
    row("two-byte host", "http://\xB0\x41\x42/x", "\xB0\x41\x62", "\xB0\x41\x62", 80, "/x");
}

void TstUrlSplit::split() {
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, hostWithPort);
    QFETCH(int, port);
    QFETCH(QByteArray, path);

    const std::string text = url.toStdString();
    QCOMPARE(QByteArray::fromStdString(urlHost(text)), host);
    // The second argument true keeps the colon and what follows it with the host.
    QCOMPARE(QByteArray::fromStdString(urlHost(text, true)), hostWithPort);
    QCOMPARE(urlPort(text), port);
    QCOMPARE(QByteArray::fromStdString(urlPath(text)), path);
}

QTEST_APPLESS_MAIN(TstUrlSplit)
#include "tst_urlsplit.moc"
