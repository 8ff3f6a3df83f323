// SPDX-License-Identifier: GPL-3.0-or-later
// Runs with a libcurl.so.4 that has none of libcurl's functions first on the library path
// (see CMakeLists.txt), as on a system whose libcurl is broken or too old.
#include "http/httprequest.h"

#include <QTest>

#include <string>
#include <vector>

using namespace quavrel;

class TestCurlBinding : public QObject {
    Q_OBJECT

private slots:
    void everyRequestFailsAndSaysWhy() {
        CookieStore cookies;
        HttpOutcome outcome;
        std::vector<std::string> reasons;
        HttpEnvironment env{cookies};
        env.outcome = &outcome;
        env.libraryMissing = [&reasons](const std::string &reason) { reasons.push_back(reason); };

        // The second request must not retry the binding, nor pretend it worked.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(httpRequest(env, "http://127.0.0.1:9/"), Bytes(255, 0));
            QVERIFY(outcome.libraryMissing);
            QVERIFY(!outcome.whole);
        }
        QCOMPARE(reasons.size(), size_t(2));
        QVERIFY2(reasons.front().find("curl_") != std::string::npos, reasons.front().c_str());
        QCOMPARE(reasons.back(), reasons.front());
    }
};

QTEST_GUILESS_MAIN(TestCurlBinding)
#include "tst_curlbinding.moc"
