// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appstate.h"
#include "app/shell.h"
#include "app/windowtemplates.h"
#include "platform/windowruntime.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace quavrel;

namespace {

// The program's windows with no site behind them: BrowserView opens on a closed port.
struct Fixture {
    // Declared before the shell, which is built from it, so the runtime is constructed first and
    // destroyed last.
    WindowRuntime runtime;
    // Both hosts point at a closed port, so no test depends on a server answering.
    Shell shell{runtime, AppConfig::forHosts("127.0.0.1:9", "127.0.0.1:9")};

    // Any name other than "MainWindow" maps to QualityWindow, so the data rows must spell
    // MainWindow exactly.
    const WindowTemplate &byName(const QString &name) const {
        return name == QLatin1String("MainWindow") ? shell.mainWindow() : shell.qualityWindow();
    }
    // Reads a QualityWindow radio's RadioBoxSelected property as an int; the tests expect 1 for
    // the checked radio and 0 for every other one.
    int selected(std::string_view radio) const {
        return toInt(runtime.readProperty(shell.qualityWindow(), radio, RadioBoxSelected));
    }
};

} // namespace

// Each test builds its own Fixture, or runs startUp, so no window or handler carries over from one
// test to the next.
class TestWindows : public QObject {
    Q_OBJECT
private slots:
    void windowAttributes_data();
    void windowAttributes();
    void qualityComponents_data();
    void qualityComponents();
    void tabOrderIsTemplateOrder();
    void enterDoesNotMoveFocus();
    void oneQualityIsSelectedAndResetAtReopening();
    void closing_data();
    void closing();
    void mainWindowStaysWhileQualityWindowIsOpen_data();
    void mainWindowStaysWhileQualityWindowIsOpen();
    void modalDisablesOtherWindowsAndRestoresThem_data();
    void modalDisablesOtherWindowsAndRestoresThem();
    void openWindowIsOnlyRaised();
    void createdRunsOnceBeforeShowingAndTurnsSilentOn();
    void exitRoutinesRunOnceAndNoHandlerAfterwards();
    void windowsGoWithTheRuntime();
    void startUpEndsWithLastWindowAndReleasesState();
    void messageBoxCanBeAnswered();
};

// Sizes are outer sizes, frame included, as frameGeometry reports them.
void TestWindows::windowAttributes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("outerSize");
    QTest::addColumn<bool>("toolWindow");

    QTest::newRow("MainWindow") << "MainWindow"
                                << "Quavrel" << QSize(755, 447) << false;
    QTest::newRow("QualityWindow") << "QualityWindow"
                                   << "再Quavrel" << QSize(337, 120) << true;
}

void TestWindows::windowAttributes() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QSize, outerSize);
    QFETCH(bool, toolWindow);

    Fixture f;
    const WindowTemplate &tmpl = f.byName(name);
    // false loads the window without blocking; the modal tests pass true, which returns only once
    // the window has gone.
    QVERIFY(f.runtime.loadWindow(tmpl, false));
    QWidget *window = f.runtime.window(tmpl);
    // The frame geometry is only known once the window system has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(window->frameGeometry().size(), outerSize);
    QCOMPARE(window->minimumSize(), window->maximumSize()); // fixed size
    // Centred, not at the template's 50, 50; the frame counts.
    const QRect screen = window->screen()->geometry();
    // The expected corner centres the outer size on the screen: for MainWindow on a 1920×1080
    // screen, ((1920 − 755) / 2, (1080 − 447) / 2) = (582, 316).
    QCOMPARE(window->frameGeometry().topLeft(), QPoint((screen.width() - outerSize.width()) / 2,
                                                       (screen.height() - outerSize.height()) / 2));
    // The runtime's width property is the outer width, the same number the frame geometry gives.
    QCOMPARE(toInt(f.runtime.readProperty(tmpl, {}, PropWidth)), outerSize.width());

    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(window->windowType() == Qt::Tool, toolWindow);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowStaysOnTopHint));
}

// Row names are the component names the runtime looks components up by; geometries are in the
// window's client coordinates.
void TestWindows::qualityComponents_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("className");

    QTest::newRow("单选框4") << "单选框4"
                             << "普通品质" << QRect(244, 28, 70, 16) << "QRadioButton";
    QTest::newRow("单选框3") << "单选框3"
                             << "高品质" << QRect(178, 28, 56, 16) << "QRadioButton";
    QTest::newRow("单选框2") << "单选框2"
                             << "超高品质" << QRect(99, 28, 70, 16) << "QRadioButton";
    QTest::newRow("单选框1") << "单选框1"
                             << "无损品质" << QRect(20, 28, 70, 16) << "QRadioButton";
    QTest::newRow("按钮2") << "按钮2"
                           << "取消" << QRect(165, 55, 160, 40) << "QPushButton";
    QTest::newRow("按钮1") << "按钮1"
                           << "下载" << QRect(6, 55, 160, 40) << "QPushButton";
    QTest::newRow("分组框1") << "分组框1"
                             << "下载" << QRect(6, 6, 320, 50) << "QGroupBox";
}

void TestWindows::qualityComponents() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(QString, className);

    Fixture f;
    QVERIFY(f.runtime.loadWindow(f.shell.qualityWindow(), false));
    QWidget *window = f.runtime.window(f.shell.qualityWindow());
    // The runtime names components with UTF-8 std::strings, so the Chinese name is converted once
    // here and used for both lookups.
    const std::string utf8 = name.toStdString();
    QWidget *c = f.runtime.component(f.shell.qualityWindow(), utf8);
    QVERIFY(c);
    QCOMPARE(c->metaObject()->className(), className);
    QCOMPARE(c->parentWidget(), window); // radio buttons too: the group box only frames them
    QCOMPARE(c->geometry(), geometry);   // client coordinates
    QVERIFY(c->isVisible() && c->isEnabled());
    if (auto *button = qobject_cast<QAbstractButton *>(c))
        QCOMPARE(button->text(), caption);
    if (auto *box = qobject_cast<QGroupBox *>(c))
        QCOMPARE(box->title(), caption);
    // Neither default nor autoDefault, so Enter in the window presses no button;
    // enterDoesNotMoveFocus relies on this.
    if (auto *push = qobject_cast<QPushButton *>(c))
        QVERIFY(!push->isDefault() && !push->autoDefault());
    // PropLeft reads the same x the widget geometry has.
    QCOMPARE(toInt(f.runtime.readProperty(f.shell.qualityWindow(), utf8, PropLeft)), geometry.x());
}

// Walks the focus chain once around, from the first radio back to it, and keeps only widgets that
// take Tab focus, so the group box and the window drop out.
void TestWindows::tabOrderIsTemplateOrder() {
    Fixture f;
    QVERIFY(f.runtime.loadWindow(f.shell.qualityWindow(), false));
    QWidget *first = f.runtime.component(f.shell.qualityWindow(), "单选框4");
    QStringList order;
    QWidget *w = first;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != first);
    // The expected order is the order the data rows of qualityComponents list, which the test name
    // calls the template order.
    QCOMPARE(order, (QStringList{"单选框4", "单选框3", "单选框2", "单选框1", "按钮2", "按钮1"}));
}

void TestWindows::enterDoesNotMoveFocus() {
    Fixture f;
    QVERIFY(f.runtime.loadWindow(f.shell.qualityWindow(), false));
    QWidget *window = f.runtime.window(f.shell.qualityWindow());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Sets the active window directly, since a test run may have no window manager to activate it.
    QApplication::setActiveWindow(window);
    QWidget *lossless = f.runtime.component(f.shell.qualityWindow(), LosslessRadio);
    lossless->setFocus();
    // Both Return and the keypad's Enter are sent; after them the focus must still be on the radio
    // and the window still open.
    QTest::keyClick(lossless, Qt::Key_Return);
    QTest::keyClick(lossless, Qt::Key_Enter);
    QCOMPARE(window->focusWidget(), lossless);
    QVERIFY(f.runtime.isOpen(f.shell.qualityWindow()));
}

void TestWindows::oneQualityIsSelectedAndResetAtReopening() {
    Fixture f;
    const WindowTemplate &quality = f.shell.qualityWindow();
    QVERIFY(f.runtime.loadWindow(quality, false));
    // A freshly loaded QualityWindow has 单选框1 selected.
    QCOMPARE(f.selected("单选框1"), 1);

    auto *high = static_cast<QRadioButton *>(f.runtime.component(quality, "单选框3"));
    // Clicks 5 px from the left edge at mid-height, where the radio's indicator is, rather than at
    // the widget's centre.
    QTest::mouseClick(high, Qt::LeftButton, {}, QPoint(5, high->height() / 2));
    QCOMPARE(f.selected("单选框3"), 1); // the live state
    QCOMPARE(f.selected("单选框1"), 0);
    // The radios are exclusive: choosing 单选框3 clears all the others.
    QCOMPARE(f.selected("单选框2") + f.selected("单选框4"), 0);

    QSignalSpy destroyed(&f.runtime, &WindowRuntime::windowDestroyed);
    f.runtime.destroyWindow(quality);
    // destroyWindow only queues the destruction, so the window counts as open until the event loop
    // has run.
    QVERIFY(f.runtime.isOpen(quality)); // queued
    QTRY_COMPARE(destroyed.size(), 1);
    QVERIFY(f.runtime.loadWindow(quality, false));
    // A reloaded window starts again from the template's selection, not from the last one chosen.
    QCOMPARE(f.selected("单选框1"), 1);
    QCOMPARE(f.selected("单选框3"), 0);
}

// how is "escape", "close", or anything else, which clicks the Cancel button.
void TestWindows::closing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("how");

    QTest::newRow("MainWindow by its close button") << "MainWindow"
                                                    << "close";
    QTest::newRow("QualityWindow by Escape") << "QualityWindow"
                                             << "escape";
    QTest::newRow("QualityWindow by its close button") << "QualityWindow"
                                                       << "close";
    QTest::newRow("QualityWindow by 取消") << "QualityWindow"
                                           << "取消";
}

void TestWindows::closing() {
    QFETCH(QString, name);
    QFETCH(QString, how);

    Fixture f;
    const WindowTemplate &tmpl = f.byName(name);
    QVERIFY(f.runtime.loadWindow(tmpl, false));
    QWidget *window = f.runtime.window(tmpl);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window); // there may be no window manager to do it
    QSignalSpy destroyed(&f.runtime, &WindowRuntime::windowDestroyed);

    if (how == QLatin1String("escape")) {
        // MainWindow's Escape is the page's first: see the page watcher's tests.
        QWidget *focus = window->nextInFocusChain();
        while (focus->focusProxy())
            focus = focus->focusProxy();

        QTest::keyClick(focus, Qt::Key_Escape);
    } else if (how == QLatin1String("close")) {
        window->close(); // what the window system's close button asks for
    } else {
        QTest::mouseClick(f.runtime.component(tmpl, CancelButton), Qt::LeftButton);
    }
    QTRY_COMPARE(destroyed.size(), 1);
    // windowDestroyed carries the window's name as its first argument.
    QCOMPARE(destroyed.first().first().toString(), name);
    QVERIFY(!f.runtime.isOpen(tmpl));
}

void TestWindows::mainWindowStaysWhileQualityWindowIsOpen_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close()") << "close";
    QTest::newRow("the window system's close button") << "system";
    QTest::newRow("Escape") << "escape";
}

// While QualityWindow is open MainWindow cannot be closed, however it is asked; once
// QualityWindow has gone, closing MainWindow ends the program as always.
void TestWindows::mainWindowStaysWhileQualityWindowIsOpen() {
    // how is "close" for QWidget::close, "system" for closing the native window handle, or
    // "escape".
    QFETCH(QString, how);

    bool mainStayed = false;
    bool qualityStayed = false;
    QTimer opener;
    // Polls every 10 ms until startUp has shown MainWindow, then stops, so the body below runs
    // once.
    connect(&opener, &QTimer::timeout, this, [&] {
        Shell &shell = Shell::current();
        QWidget *main = shell.runtime().window(shell.mainWindow());
        if (!main || !main->isVisible())
            return;
        opener.stop();
        // Inside QualityWindow's modal loop.
        QTimer::singleShot(0, main, [&, main] {
            if (how == QLatin1String("close"))
                main->close();
            else if (how == QLatin1String("system"))
                main->windowHandle()->close();
            else
                QTest::keyClick(main, Qt::Key_Escape);
            // Lets whatever close or key event was posted be handled before the window states are
            // read.
            QCoreApplication::processEvents();
            mainStayed = shell.runtime().isOpen(shell.mainWindow()) && main->isVisible();
            qualityStayed = shell.runtime().isOpen(shell.qualityWindow());
            // Destroying QualityWindow ends its modal loop, so loadWindow returns and the
            // main->close below runs with QualityWindow gone.
            shell.runtime().destroyWindow(shell.qualityWindow());
        });
        shell.runtime().loadWindow(shell.qualityWindow(), true);
        // This close, made after the modal window has gone, must end the program, so startUp
        // returns 0.
        main->close();
    });
    opener.start(10);
    QCOMPARE(startUp(AppConfig::forHosts("127.0.0.1:9", "127.0.0.1:9")), 0);
    QVERIFY(mainStayed);
    QVERIFY(qualityStayed);
}

void TestWindows::modalDisablesOtherWindowsAndRestoresThem_data() {
    QTest::addColumn<bool>("enabledBefore");
    QTest::newRow("enabled stays enabled") << true;
    QTest::newRow("disabled stays disabled") << false;
}

void TestWindows::modalDisablesOtherWindowsAndRestoresThem() {
    QFETCH(bool, enabledBefore);

    Fixture f;
    // start shows MainWindow, whose enabled state is then set by hand.
    QVERIFY(f.shell.start());
    QWidget *main = f.runtime.window(f.shell.mainWindow());
    main->setEnabled(enabledBefore);

    bool mainEnabledInside = true;
    bool qualityOpenInside = false;
    // Runs inside the modal loop of the loadWindow call below; it records the state during the
    // loop and ends it by destroying QualityWindow.
    QTimer::singleShot(0, &f.runtime, [&] {
        mainEnabledInside = main->isEnabled();
        qualityOpenInside = f.runtime.isOpen(f.shell.qualityWindow());
        f.runtime.destroyWindow(f.shell.qualityWindow());
    });
    QVERIFY(f.runtime.loadWindow(f.shell.qualityWindow(), true));
    // Returns only once QualityWindow has gone.
    QVERIFY(qualityOpenInside);
    QVERIFY(!f.runtime.isOpen(f.shell.qualityWindow()));
    QVERIFY(!mainEnabledInside);
    // The window gets back the state it had before, so one that was disabled is not enabled by the
    // modal window closing.
    QCOMPARE(main->isEnabled(), enabledBefore);
}

void TestWindows::openWindowIsOnlyRaised() {
    Fixture f;
    QSignalSpy shown(&f.runtime, &WindowRuntime::windowShown);
    QVERIFY(f.runtime.loadWindow(f.shell.qualityWindow(), false));
    QWidget *first = f.runtime.window(f.shell.qualityWindow());
    first->showMinimized();
    // With the window already open, even a modal load only raises it and returns at once: no
    // second window, no second windowShown, and it is no longer minimized.
    QVERIFY(f.runtime.loadWindow(f.shell.qualityWindow(), true)); // returns at once
    QCOMPARE(f.runtime.window(f.shell.qualityWindow()), first);
    QCOMPARE(shown.size(), 1);
    QVERIFY(!first->isMinimized());
}

void TestWindows::createdRunsOnceBeforeShowingAndTurnsSilentOn() {
    Fixture f;
    int calls = 0;
    bool visibleAtCall = true;
    bool silentBefore = true;
    // Registered before start, so the handler sees the window between its creation and its
    // showing.
    f.runtime.registerHandler("onMainWindowCreated", [&] {
        ++calls;
        visibleAtCall = f.runtime.window(f.shell.mainWindow())->isVisible();
        silentBefore =
            toBool(f.runtime.readProperty(f.shell.mainWindow(), BrowserViewName, BrowserSilent));
        // The write goes through Shell::current()'s runtime; the reads after start check that the
        // value survives the showing.
        Shell::current().runtime().writeProperty(f.shell.mainWindow(), BrowserViewName,
                                                 BrowserSilent, true);
    });
    QVERIFY(f.shell.start());
    QCOMPARE(calls, 1);
    QVERIFY(!visibleAtCall);
    QVERIFY(!silentBefore); // the template's value
    QVERIFY(f.runtime.window(f.shell.mainWindow())->isVisible());
    QCOMPARE(toBool(f.runtime.readProperty(f.shell.mainWindow(), BrowserViewName, BrowserSilent)),
             true);
    QCOMPARE(toInt(f.runtime.readProperty(f.shell.mainWindow(), BrowserViewName, BrowserFontSize)),
             2);
}

// Two finish calls and the Fixture's destruction at the end of the scope must run the exit routine
// only once in all.
void TestWindows::exitRoutinesRunOnceAndNoHandlerAfterwards() {
    int runs = 0;
    int clicks = 0;
    {
        Fixture f;
        f.runtime.atExit([&] { ++runs; });
        f.runtime.registerHandler("onCancelClicked", [&] { ++clicks; });
        QVERIFY(f.runtime.loadWindow(f.shell.qualityWindow(), false));
        auto *cancel = static_cast<QAbstractButton *>(
            f.runtime.component(f.shell.qualityWindow(), CancelButton));
        f.runtime.finish();
        f.runtime.finish();
        // After finish, a click on a live button reaches no registered handler.
        cancel->click();
        QCOMPARE(clicks, 0);
    }
    QCOMPARE(runs, 1);
}

// A closed window waits for the event loop to delete it, and the loop may not run again: the
// runtime takes every window along, so that no browser page outlives the runtime and the
// templates its events are bound through.
void TestWindows::windowsGoWithTheRuntime() {
    // QPointer becomes null when its widget is deleted, so the two pointers tell whether the
    // windows outlived the Fixture.
    QPointer<QWidget> closed;
    QPointer<QWidget> open;
    {
        Fixture f;
        QVERIFY(f.shell.start());
        QVERIFY(f.runtime.loadWindow(f.shell.qualityWindow(), false));
        closed = f.runtime.window(f.shell.mainWindow());
        open = f.runtime.window(f.shell.qualityWindow());
        closed->close();
        // A closed window is no longer open to the runtime, yet its widget still exists until the
        // runtime goes.
        QVERIFY(closed && !f.runtime.isOpen(f.shell.mainWindow()));
    }
    QVERIFY(!closed);
    QVERIFY(!open);
}

void TestWindows::startUpEndsWithLastWindowAndReleasesState() {
    // Once MainWindow is up: note some state, then close it as the user would.
    QTimer closer;
    QPointer<QWidget> closed;
    connect(&closer, &QTimer::timeout, this, [&closer, &closed] {
        Shell &shell = Shell::current();
        QWidget *main = shell.runtime().window(shell.mainWindow());
        if (!main || !main->isVisible())
            return;
        closer.stop();
        closed = main;
        // This state is set shortly before the close, so the checks below show that startUp
        // cleared it.
        shell.state().currentSongId = "1001";
        shell.state().chosenRate = "flac";
        main->close();
    });
    closer.start(10);
    // startUp returns 0 once its last window has closed.
    QCOMPARE(startUp(AppConfig::forHosts("127.0.0.1:9", "127.0.0.1:9")), 0);
    QVERIFY(!closed); // gone with the program, not left to a loop that no longer runs
    QVERIFY(appState().currentSongId.empty());
    QVERIFY(appState().chosenRate.empty());
}

void TestWindows::messageBoxCanBeAnswered() {
    Fixture f;
    QString text;
    QString title;
    // The callback takes the next message box's text and caption in place of a shown dialog.
    f.runtime.answerNextMessageBox([&](const QString &t, const QString &c) {
        text = t;
        title = c;
    });
    // GBK: "失败"
    f.runtime.messageBox("ERR1002", 0, "\xCA\xA7\xB0\xDC");
    QCOMPARE(text, QStringLiteral("ERR1002"));
    QCOMPARE(title, QStringLiteral("失败"));
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
