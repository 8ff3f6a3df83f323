// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy's password where the desktop has no secret service, or no session bus at all:
// nothing is kept or found, at once, and the caller is told why.
#include "desktop/secretstore.h"
#include "tests/support/sessionbus.h"

#include <QTest>

using namespace quavrel;

class TestSecretStore : public QObject {
    Q_OBJECT

    test::SessionBus m_bus;

private slots:
    void noService_data() {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("a bus without a secret service") << true;
        QTest::newRow("no session bus") << false;
    }

    void noService() {
        QFETCH(bool, withBus);
        if (withBus) {
            QVERIFY(m_bus.start());
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        } else {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        QVERIFY(!secretstore::available());
        QString why;
        QVERIFY(!secretstore::keepProxyPassword("p.example", 3128, "ann", "pw", &why));
        QVERIFY(!why.isEmpty());
        QCOMPARE(secretstore::proxyPassword("p.example", 3128, "ann"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
