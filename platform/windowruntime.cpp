// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windowruntime.h"

#include "platform/browserview.h"
#include "platform/components.h"
#include "platform/gbktext.h"
#include "platform/runtimewindow.h"
#include "strings/utf8.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEventLoop>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quavrel {

WindowRuntime::WindowRuntime(QObject *parent)
    : QObject(parent) {
    // Our own loop decides when the program ends: when its last window has gone.
    m_quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    // The previous setting was saved above; the destructor puts it back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

WindowRuntime::~WindowRuntime() {
    // Exit routines run first, while windows and handlers still exist. m_windows is emptied before
    // the deletes, so any forget() reached during them erases nothing and emits no
    // windowDestroyed.
    finish();
    m_windows.clear();
    // Closed windows wait for the event loop to delete them, which may never run again.
    // None may outlive the runtime and the templates its handlers are bound through: the
    // browser's page would still raise events into them as the engine shuts down.
    for (const QPointer<RuntimeWindow> &window : std::exchange(m_built, {}))
        delete window.data();
    QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
}

void WindowRuntime::addHandler(std::string_view name, Handler handler) {
    // Registering a name again replaces its earlier handler.
    m_handlers.insert_or_assign(std::string(name), std::move(handler));
}

std::optional<bool> WindowRuntime::dispatch(const std::vector<EventBinding> &bindings, int event) {
    // Events raised while a window is being created, or once the end has begun, go
    // unhandled.
    if (m_creating > 0 || isEnding())
        return std::nullopt;
    // Only the first binding for the event is used. If it names a handler that is missing or
    // empty, nothing runs, and later bindings for that event are not tried.
    for (const EventBinding &binding : bindings) {
        if (binding.event != event)
            continue;
        const auto handler = m_handlers.find(binding.handler);
        if (handler == m_handlers.end() || !handler->second)
            return std::nullopt;
        const Handler call = handler->second; // the table may change inside the call
        return call();
    }
    return std::nullopt;
}

RuntimeWindow *WindowRuntime::build(const WindowTemplate &tmpl) {
    // While the counter is above zero, dispatch stays silent. Signals that components raise while
    // they are created and set up therefore reach no handler.
    ++m_creating;
    auto *widget = new RuntimeWindow(tmpl);
    // Dropping pointers to deleted windows keeps m_built from growing with every load.
    std::erase_if(m_built, [](const QPointer<RuntimeWindow> &window) { return !window; });
    m_built.emplace_back(widget);
    OpenWindow open{widget, {}};
    QButtonGroup *radios = nullptr;
    QWidget *previousTabStop = nullptr;
    for (const ComponentTemplate &c : tmpl.components) {
        QWidget *child = createComponent(c, widget);
        // The lambdas keep a pointer into the template's event list, so each template must outlive
        // its window.
        const std::vector<EventBinding> *events = &c.events;
        switch (c.kind) {
        case ComponentKind::RadioBox:
            // All radio boxes of one window share a single group, parented to the window so it
            // goes with it.
            if (!radios)
                radios = new QButtonGroup(widget); // exclusive: exactly one selected
            radios->addButton(static_cast<QRadioButton *>(child));
            break;
        case ComponentKind::Button:
            connect(static_cast<QAbstractButton *>(child), &QAbstractButton::clicked, this,
                    [this, events] { dispatch(*events, ButtonClicked); });
            break;
        case ComponentKind::HtmlViewer:
            static_cast<BrowserView *>(child)->setEventSink(
                [this, events](int event, const QVariantList &) {
                    return dispatch(*events, event);
                });
            break;
        case ComponentKind::GroupBox:
            break;
        }
        // Only tab-stop components are chained, in template order: A, B, C give A→B and B→C.
        if (c.tabStop) {
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, child);
            previousTabStop = child;
        }
        // emplace keeps the first of duplicate names. A later component with the same name is
        // still created but cannot be reached through target().
        open.components.emplace(std::string(c.name), std::make_pair(child, &c));
    }
    // The template's address is the key, so a template has at most one open window.
    const WindowTemplate *key = &tmpl;
    connect(widget, &RuntimeWindow::closed, this, [this, key] { forget(key); });
    m_windows.emplace(key, std::move(open));
    // The count drops before loadWindow raises WindowCreated, so that event is handled.
    --m_creating;
    return widget;
}

bool WindowRuntime::loadWindow(const WindowTemplate &tmpl, bool modal) {
    if (isEnding())
        return false;
    if (const auto it = m_windows.find(&tmpl); it != m_windows.end()) {
        bringToFront(it->second.widget);
        return true;
    }
    // The QPointer and the isOpen check catch a window that the created handler destroyed or
    // closed.
    QPointer<RuntimeWindow> widget = build(tmpl);
    dispatch(tmpl.events, WindowCreated);
    if (!widget || !isOpen(tmpl))
        return false;
    if (tmpl.visible) {
        widget->centre();
        widget->show();
        widget->activateWindow(); // so that Escape reaches it at once
        emit windowShown(utf8(tmpl.name));
    }
    // widget is checked again because windowShown's receivers have run by this point.
    if (modal && widget)
        runModal(widget);
    return true;
}

void WindowRuntime::bringToFront(QWidget *widget) {
    // A minimized window is restored first; otherwise raising it would not bring it into view.
    if (widget->isMinimized())
        widget->showNormal();
    widget->raise();
    widget->activateWindow();
}

void WindowRuntime::runModal(RuntimeWindow *widget) {
    QPointer<RuntimeWindow> guard(widget);
    std::vector<std::pair<QPointer<QWidget>, bool>> others;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Skipped: the modal window itself, non-windows, popups, tooltips and windows registered
        // with keepEnabledWhileModal.
        if (top == widget || !top->isWindow() || top->windowType() == Qt::Popup ||
            top->windowType() == Qt::ToolTip ||
            std::find(m_keptEnabled.begin(), m_keptEnabled.end(), top) != m_keptEnabled.end())
            continue;
        // The earlier enabled state is recorded, so a window already disabled stays disabled after
        // the modal ends.
        others.emplace_back(top, top->isEnabled());
    }
    // Every state is noted before any window is disabled: a window that belongs to another
    // reads disabled once its owner is.
    for (const auto &other : others)
        other.first->setEnabled(false);
    // The others are usable again as soon as the window has gone, even while a handler
    // that runs inside this loop (a request, say) has yet to return.
    const auto restore = [others] {
        // The QPointer checks skip windows deleted while the modal window was up.
        for (const auto &[top, enabled] : others)
            if (top)
                top->setEnabled(enabled);
    };
    QEventLoop loop;
    // The connection's context is the loop, so the connection goes when the loop leaves scope.
    connect(widget, &RuntimeWindow::closed, &loop, [&loop, restore] {
        restore();
        loop.quit();
    });
    // A window closed before this point has already emitted closed without this connection, and
    // the loop would never end. So the others are restored here instead.
    if (guard && isOpen(widget->windowTemplate()))
        loop.exec();
    else
        restore();
}

void WindowRuntime::keepEnabledWhileModal(QWidget *window) {
    // Held as a QPointer, so a deleted window becomes null and never matches a live top-level
    // window.
    m_keptEnabled.emplace_back(window);
}

void WindowRuntime::destroyWindow(const WindowTemplate &tmpl) {
    const auto it = m_windows.find(&tmpl);
    if (it == m_windows.end())
        return;
    // The widget is the timer's context: if the widget is deleted first, destroy is never called.
    QTimer::singleShot(0, it->second.widget, &RuntimeWindow::destroy);
}

void WindowRuntime::forget(const WindowTemplate *tmpl) {
    // A second closed signal for the same window finds nothing to erase and emits nothing.
    if (m_windows.erase(tmpl) == 0)
        return;
    emit windowDestroyed(utf8(tmpl->name));
    // Only a window closing while runEventLoop's loop runs begins the end. With no main loop
    // running, emptying m_windows ends nothing.
    if (m_windows.empty() && m_mainLoop) {
        m_ending = true;
        static_cast<QEventLoop *>(m_mainLoop.data())->quit();
    }
}

bool WindowRuntime::isOpen(const WindowTemplate &tmpl) const {
    return m_windows.count(&tmpl) != 0;
}

QWidget *WindowRuntime::window(const WindowTemplate &tmpl) const {
    const auto it = m_windows.find(&tmpl);
    return it == m_windows.end() ? nullptr : it->second.widget;
}

QWidget *WindowRuntime::component(const WindowTemplate &tmpl, std::string_view name) const {
    // An empty name gives no widget here, unlike target(), which would return the window itself.
    return name.empty() ? nullptr : target(tmpl, name).first;
}

BrowserView *WindowRuntime::browserView(const WindowTemplate &tmpl, std::string_view name) const {
    return qobject_cast<BrowserView *>(component(tmpl, name));
}

std::pair<QWidget *, const ComponentKind *>
WindowRuntime::target(const WindowTemplate &tmpl, std::string_view component) const {
    const auto it = m_windows.find(&tmpl);
    if (it == m_windows.end())
        return {nullptr, nullptr};
    if (component.empty())
        return {it->second.widget, nullptr};
    const auto c = it->second.components.find(component);
    if (c == it->second.components.end())
        return {nullptr, nullptr};
    return {c->second.first, &c->second.second->kind};
}

PropertyValue WindowRuntime::readProperty(const WindowTemplate &tmpl, std::string_view component,
                                          int property) const {
    const auto [widget, kind] = target(tmpl, component);
    // A missing window or component reads as a default PropertyValue. kind is null when the window
    // itself is read.
    return widget ? readWidgetProperty(widget, kind, property) : PropertyValue{};
}

void WindowRuntime::writeProperty(const WindowTemplate &tmpl, std::string_view component,
                                  int property, const PropertyValue &value) {
    const auto [widget, kind] = target(tmpl, component);
    if (widget)
        writeWidgetProperty(widget, kind, property, value);
}

void WindowRuntime::messageBox(const Text &message, int, const Text &title) {
    const QString text = fromGbk(message);
    const QString caption = fromGbk(title);
    // A queued answer is taken even once the end has begun. It is cleared before being called, so
    // it can queue another answer.
    if (m_nextAnswer) {
        const MessageBoxAnswer answer = std::exchange(m_nextAnswer, nullptr);
        answer(text, caption);
        return;
    }
    if (isEnding())
        return;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // The QPointer lets endProgram dismiss the box while exec() runs its nested loop; it becomes
    // null once the box is gone.
    m_messageBox = &box;
    box.exec();
}

void WindowRuntime::answerNextMessageBox(MessageBoxAnswer answer) {
    m_nextAnswer = std::move(answer);
}

void WindowRuntime::runEventLoop() {
    // With no open window, no closed signal could ever quit the loop, so it is not entered.
    if (m_windows.empty() || m_finished)
        return;
    QEventLoop loop;
    // forget() quits the loop through this pointer once the last window goes; it is cleared once
    // the loop returns.
    m_mainLoop = &loop;
    loop.exec();
    m_mainLoop = nullptr;
}

void WindowRuntime::endProgram() {
    m_ending = true;
    if (m_messageBox)
        m_messageBox->done(QMessageBox::Ok);
    // destroy() can lead to forget() erasing from m_windows, so the widgets are copied out first.
    // The QPointers skip any window an earlier destroy has deleted.
    std::vector<QPointer<RuntimeWindow>> windows;
    for (const auto &[tmpl, open] : m_windows)
        windows.emplace_back(open.widget);
    for (const auto &window : windows)
        if (window)
            window->destroy();
}

void WindowRuntime::atExit(std::function<void()> routine) {
    m_exitRoutines.push_back(std::move(routine));
}

void WindowRuntime::finish() {
    if (m_finished)
        return;
    // The flag is set before the routines run, so a routine calling finish() returns at once.
    // Routines are moved out so each runs once.
    m_finished = true;
    const auto routines = std::exchange(m_exitRoutines, {});
    for (const auto &routine : routines)
        routine();
}

void WindowRuntime::fatal(const QString &message) {
    // The flag is set before reporting, so hadFatal() is already true while the message is
    // answered or shown.
    m_hadFatal = true;
    if (m_nextAnswer) {
        const MessageBoxAnswer answer = std::exchange(m_nextAnswer, nullptr);
        answer(message, QCoreApplication::applicationName());
    } else {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
    }
    finish();
}

} // namespace quavrel
