// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/cookiesnapshot.h"

#include <QtTest>

using namespace quavrel;

class TestCookieSnapshot : public QObject {
    Q_OBJECT

private slots:
    // Each row sets some Set-Cookie data for "a" on the copy and gives the Cookie header the
    // shared store should send afterwards; "a=x; Max-Age=0" removes "a" from the copy.
    void applyCookieChanges_data() {
        QTest::addColumn<QByteArrayList>("setOnCopy"); // Set-Cookie data for a=, on the copy
        QTest::addColumn<QByteArray>("header");        // the shared store's, afterwards

        QTest::newRow("nothing set") << QByteArrayList{} << QByteArray("a=1; m=2");
        QTest::newRow("a new cookie") << QByteArrayList{"b=3"} << QByteArray("a=1; m=2; b=3");
        QTest::newRow("a changed cookie") << QByteArrayList{"a=9"} << QByteArray("a=9; m=2");
        QTest::newRow("a removed cookie") << QByteArrayList{"a=x; Max-Age=0"} << QByteArray("m=2");
    }

    // What a request changed in its copy reaches the shared store; a cookie the store gained
    // meanwhile ("m") stays.
    void applyCookieChanges() {
        QFETCH(QByteArrayList, setOnCopy);
        QFETCH(QByteArray, header);

        const std::string url = "http://h.test/";
        CookieStore shared;
        shared.setCookie(url, "", "a=1");
        // The snapshot taken before the request: the copy's changes are measured against it, not
        // against the shared store as it is later.
        const std::vector<Cookie> before = shared.cookies();
        CookieStore copy;
        fillStore(copy, before);
        QCOMPARE(copy.cookies(), before);
        for (const QByteArray &data : setOnCopy)
            copy.setCookie(url, "", data.toStdString());
        // Added to the shared store after the snapshot, so it is in neither `before` nor the copy,
        // yet it must survive the merge.
        shared.setCookie(url, "", "m=2");

        int notified = 0;
        // Subscribed only now, so the setCookie calls above are not counted; only what the merge
        // does to the shared store is.
        shared.subscribe([&](const Cookie &, CookieChange) { ++notified; });
        quavrel::applyCookieChanges(shared, before, copy.cookies());
        QCOMPARE(QByteArray::fromStdString(shared.cookieHeader(url)), header);
        QCOMPARE(notified > 0, !setOnCopy.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCookieSnapshot)
#include "tst_cookiesnapshot.moc"
