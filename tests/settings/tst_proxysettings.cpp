// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy in the settings file: every mode kept, the password never written, a proxy the
// file names wrongly taken as none; and its part of the "设置" window.
#include "settings/proxyeditor.h"
#include "settings/settings.h"
#include "settings/settingsdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace quavrel;

// Registers ProxySettings as a meta-type, so it can serve as a QTest data column and be read back
// by QFETCH.
Q_DECLARE_METATYPE(quavrel::ProxySettings)

namespace {

using Mode = ProxySettings::Mode;

// Each call builds a separate store. Loading through a new one means every value compared in the
// tests has passed through the file itself.
SettingsStore storeAt(const QString &path) {
    return SettingsStore(path, {"flac", "320"}, [](const QString &) { return QString(); });
}

ProxySettings proxy(Mode mode, const QString &host, int port, const QString &user = {},
                    const QString &password = {}) {
    ProxySettings proxy;
    proxy.mode = mode;
    proxy.host = host;
    proxy.port = port;
    proxy.user = user;
    proxy.password = password;
    return proxy;
}

// Reads the file as raw bytes, so roundTrip can search every byte for the password and for the
// section name.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestProxySettings : public QObject {
    Q_OBJECT

private slots:
    // Kept as set but for the password, which is in no byte of the file.
    void roundTrip_data() {
        // The user and password contain quotes, semicolons, equals signs, '@' and non-ASCII
        // letters. These characters have meaning in the file's key=value lines, so the round trip
        // is checked with them.
        QTest::addColumn<ProxySettings>("set");
        const QString password = "pässwörd=;\"x";
        QTest::newRow("none") << ProxySettings{};
        QTest::newRow("the system's") << proxy(Mode::System, {}, ProxySettings::DefaultPort);
        QTest::newRow("HTTP") << proxy(Mode::Http, "proxy.example.com", 3128);
        QTest::newRow("HTTP with a login")
            << proxy(Mode::Http, "10.0.0.1", 8080, "ann;=@x", password);
        QTest::newRow("SOCKS5 with a login")
            << proxy(Mode::Socks5, "[::1]", 1080, "ann", password);
        QTest::newRow("none, with a password left over")
            << proxy(Mode::None, {}, ProxySettings::DefaultPort, "ann", password);
    }

    void roundTrip() {
        QFETCH(ProxySettings, set);
        QTemporaryDir dir;
        const QString path = dir.filePath("quavrel.conf");
        Settings settings;
        settings.proxy = set;
        QVERIFY(storeAt(path).save(settings, nullptr));

        // Load never gets a password back from the file, so the expected proxy is the one that was
        // set, with its password cleared.
        ProxySettings expected = set;
        expected.password.clear();
        QCOMPARE(storeAt(path).load().proxy, expected);
        const QByteArray bytes = fileBytes(path);
        // Both checks are skipped when no password was set. Otherwise they look for the UTF-8
        // password and for the word "password" in any case.
        if (!set.password.isEmpty()) {
            QVERIFY(!bytes.contains(set.password.toUtf8()));
            QVERIFY(!bytes.toLower().contains("password"));
        }
        // A file without a proxy stays as files always were.
        QCOMPARE(bytes.contains("[network]"), set.mode != Mode::None || !set.user.isEmpty());
    }

    // A proxy the file names wrongly is none: a bad host or port costs the whole.
    void hostileFile_data() {
        // Each row is the body of the [network] section that hostileFile writes.
        QTest::addColumn<QByteArray>("network");
        QTest::newRow("unknown mode") << QByteArray("proxy=ftp\nproxyHost=p\nproxyPort=1\n");
        QTest::newRow("mode in capitals") << QByteArray("proxy=HTTP\nproxyHost=p\nproxyPort=1\n");
        QTest::newRow("no host") << QByteArray("proxy=http\nproxyPort=1\n");
        QTest::newRow("host with a scheme")
            << QByteArray("proxy=http\nproxyHost=http://p\nproxyPort=1\n");
        QTest::newRow("host with a login")
            << QByteArray("proxy=socks5\nproxyHost=ann@p\nproxyPort=1\n");
        QTest::newRow("host with a port")
            << QByteArray("proxy=http\nproxyHost=p:8080\nproxyPort=1\n");
        QTest::newRow("host with a blank")
            << QByteArray("proxy=http\nproxyHost=\"p q\"\nproxyPort=1\n");
        QTest::newRow("port 0") << QByteArray("proxy=http\nproxyHost=p\nproxyPort=0\n");
        QTest::newRow("port too high") << QByteArray("proxy=http\nproxyHost=p\nproxyPort=65536\n");
        QTest::newRow("port in words") << QByteArray("proxy=http\nproxyHost=p\nproxyPort=x\n");
        QTest::newRow("port as a list") << QByteArray("proxy=http\nproxyHost=p\nproxyPort=1, 2\n");
    }

    // A valid [downloads] section comes before the bad [network] one. This checks that a rejected
    // proxy resets only the proxy: transfers still loads as 5, and loadProblem stays empty.
    void hostileFile() {
        QFETCH(QByteArray, network);
        QTemporaryDir dir;
        const QString path = dir.filePath("quavrel.conf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[downloads]\ntransfers=5\n\n[network]\n" + network);
        file.close();

        SettingsStore store = storeAt(path);
        const Settings loaded = store.load();
        QCOMPARE(loaded.proxy.mode, Mode::None);
        QCOMPARE(loaded.transfers, 5);
        QCOMPARE(store.loadProblem(), QString());
    }

    // The window shows the proxy it is given and gives back what was edited; a proxy without
    // a usable host keeps the window open.
    void editor() {
        Settings settings;
        settings.proxy = proxy(Mode::Socks5, "p.example", 1080, "ann", "pw");
        SettingsDialog dialog(settings, {{"无损品质", "flac"}}, {});
        ProxyEditor *editor = dialog.proxyEditor();
        QCOMPARE(editor->proxy(), settings.proxy);
        QCOMPARE(editor->passwordEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(editor->hostEdit()->isEnabled());

        // Choosing System disables the host and password fields, and dialog.settings() reflects
        // the combo box straight away.
        editor->modeBox()->setCurrentIndex(editor->modeBox()->findData(int(Mode::System)));
        QVERIFY(!editor->hostEdit()->isEnabled());
        QVERIFY(!editor->passwordEdit()->isEnabled());
        QCOMPARE(dialog.settings().proxy.mode, Mode::System);

        editor->modeBox()->setCurrentIndex(editor->modeBox()->findData(int(Mode::Http)));
        // The spaces around the host are trimmed in the result, and clearing the user gives the
        // same proxy as one built with no login.
        editor->hostEdit()->setText(" 10.1.2.3 ");
        editor->portBox()->setValue(3128);
        editor->userEdit()->clear();
        QCOMPARE(dialog.settings().proxy, proxy(Mode::Http, "10.1.2.3", 3128));
        QVERIFY(editor->refusal().isEmpty());

        // Each of these hosts, including an empty one, must give a non-empty refusal.
        for (const QString host : {"", "http://p", "p:1", "ann@p", "p/x"}) {
            editor->hostEdit()->setText(host);
            QVERIFY2(!editor->refusal().isEmpty(), qPrintable(host));
        }
    }

    void passwordNote() {
        ProxyEditor editor(proxy(Mode::Http, "p", 1, "ann", "pw"));
        // show() is needed because isVisible stays false for any widget whose window was never
        // shown.
        editor.show();
        QVERIFY(!editor.passwordNote()->isVisible());
        editor.setPasswordKeptThisRunOnly(true);
        QVERIFY(editor.passwordNote()->isVisible());
        QVERIFY(!editor.passwordNote()->text().isEmpty());
    }
};

// QTEST_MAIN creates the application object that the dialog and editor widgets need.
QTEST_MAIN(TestProxySettings)
#include "tst_proxysettings.moc"
