// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/translations.h"
#include "platform/browserview.h"
#include "tests/support/testhelpers.h"
#include "tests/support/testsite.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <algorithm>
#include <memory>
#include <optional>

using namespace quavrel;

// Qt's own texts and the browser engine in Chinese after the program's set-up, whatever
// the locale the test runs under (CTest runs it under LANG=C too).
class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void messageBoxButtons_data();
    void messageBoxButtons();
    void browserMenuIsChinese_data();
    void browserMenuIsChinese();
    void browserEngineIsZhCn();
};

namespace {

bool hasChinese(const QString &text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

// The page's text once it has loaded.
std::optional<QString> loaded(BrowserView &view, const QUrl &url) {
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    view.page()->load(url);
    if (!finished.wait(30000))
        return std::nullopt;
    // Shared: the answer may come after this function has given up.
    auto text = std::make_shared<std::optional<QString>>();
    view.page()->toPlainText([text](const QString &t) { *text = t; });
    if (!QTest::qWaitFor([&text] { return text->has_value(); }, 10000))
        return std::nullopt;
    return **text;
}

} // namespace

void TestTranslations::initTestCase() {
    // Before the first page: the engine takes its locale when it starts.
    QCOMPARE(speakChinese(*qApp), QStringList());
}

void TestTranslations::messageBoxButtons_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << int(QMessageBox::Ok) << QStringLiteral("确定");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringLiteral("取消");
}

void TestTranslations::messageBoxButtons() {
    QFETCH(int, button);
    QFETCH(QString, text);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quavrel"), QStringLiteral("消息"),
                    QMessageBox::StandardButton(button));
    QCOMPARE(box.button(QMessageBox::StandardButton(button))->text(), text);
}

void TestTranslations::browserMenuIsChinese_data() {
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("expected");
    const QByteArray style = "<style>*{margin:0;font-size:60px}</style>";
    QTest::newRow("page") << style + "<p>words</p>" << QStringLiteral("重新加载");
    QTest::newRow("link") << style + "<a href='/x'>link link</a>" << QStringLiteral("复制链接地址");
    QTest::newRow("editable") << style + "<textarea autofocus>text</textarea>"
                              << QStringLiteral("粘贴");
}

void TestTranslations::browserMenuIsChinese() {
    QFETCH(QByteArray, html);
    QFETCH(QString, expected);
    TestSite site;
    site.setPage("/", "<!DOCTYPE html><html><body>" + html + "</body></html>");
    BrowserView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(loaded(view, QUrl(QString::fromLatin1(site.url("/")))));

    // A right click where the content starts, as a user would do it.
    QWidget *render = view.focusProxy()->focusProxy();
    QVERIFY(render);
    const QStringList texts = test::contextMenuTexts(render, QPoint(20, 20));
    QVERIFY(!texts.isEmpty());
    QVERIFY2(texts.contains(expected), qPrintable(texts.join(QLatin1Char('|'))));
    for (const QString &text : texts)
        QVERIFY2(hasChinese(text), qPrintable(text));
}

void TestTranslations::browserEngineIsZhCn() {
    BrowserView view;
    // Port 9 is closed (and one the engine refuses): its own error page appears.
    const std::optional<QString> errorPage =
        loaded(view, QUrl(QStringLiteral("http://127.0.0.1:9/")));
    QVERIFY(errorPage);
    QVERIFY2(errorPage->contains(QStringLiteral("无法访问此网站")), qPrintable(*errorPage));
    QVariant language;
    view.page()->runJavaScript(QStringLiteral("navigator.language"),
                               [&language](const QVariant &v) { language = v; });
    QTRY_COMPARE_WITH_TIMEOUT(language.toString(), QStringLiteral("zh-CN"), 10000);
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
