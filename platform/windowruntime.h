// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/windowtemplate.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class QDialog;
class QString;
class QWidget;

namespace quavrel {

class BrowserView;
class RuntimeWindow;

// The window-component runtime: builds windows from templates, dispatches their
// events to handlers registered by name, and reads and writes numbered properties.
// Windows are identified by their template. GUI thread only; one runtime at a time.
class WindowRuntime : public QObject {
    Q_OBJECT
public:
    // A handler takes no arguments; a result matters for BrowserView's events 0 and 9.
    using Handler = std::function<std::optional<bool>()>;
    // Answers a message box instead of showing it; given the box's text and title.
    using MessageBoxAnswer = std::function<void(const QString &text, const QString &title)>;

    explicit WindowRuntime(QObject *parent = nullptr);
    // Runs the exit routines if finish() has not.
    ~WindowRuntime() override;

    // A handler returns nothing, a bool or an optional bool.
    template <typename F> void registerHandler(std::string_view name, F handler) {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>)
            addHandler(name, [handler] {
                handler();
                return std::optional<bool>();
            });
        else
            addHandler(name, Handler(std::move(handler)));
    }

    // Creates the window, raises its `created` event and shows it centred. Modal: then
    // disables the other top-level windows and waits in a nested loop until the window
    // has been destroyed. An open window is only brought to the front.
    bool loadWindow(const WindowTemplate &tmpl, bool modal);
    // A top-level window of the caller's that modal windows leave enabled.
    void keepEnabledWhileModal(QWidget *window);
    // Queued: the window goes when the event loop next runs.
    void destroyWindow(const WindowTemplate &tmpl);
    bool isOpen(const WindowTemplate &tmpl) const;

    // An empty component name means the window itself.
    PropertyValue readProperty(const WindowTemplate &tmpl, std::string_view component,
                               int property) const;
    void writeProperty(const WindowTemplate &tmpl, std::string_view component, int property,
                       const PropertyValue &value);

    // No owner, modal for the whole program, an OK button only, no icon. Texts are GBK.
    void messageBox(const Text &message, int buttons, const Text &title);
    // The next message box is not shown; `answer` gets its texts instead.
    void answerNextMessageBox(MessageBoxAnswer answer);

    // Runs until no window of the program is left.
    void runEventLoop();
    // The program's end has begun: its last window has gone while the event loop ran, or
    // endProgram() was called. No handler runs any more; whatever waits should give up.
    bool isEnding() const { return m_ending || m_finished; }
    // Ends the program as closing its windows does: any message box is dismissed and every
    // window closed, so that the event loop ends once the running handlers have returned.
    void endProgram();
    // Each routine runs exactly once, at finish() or when the runtime goes.
    void atExit(std::function<void()> routine);
    // The process is ending: no handler runs any more; the exit routines run.
    void finish();
    // Reports a failure the process cannot go on from, then finishes.
    void fatal(const QString &message);
    // fatal() has been called: the process must not end with success.
    bool hadFatal() const { return m_hadFatal; }

    QWidget *window(const WindowTemplate &tmpl) const;
    QWidget *component(const WindowTemplate &tmpl, std::string_view name) const;
    BrowserView *browserView(const WindowTemplate &tmpl, std::string_view name) const;

signals:
    void windowShown(const QString &name);
    void windowDestroyed(const QString &name);

private:
    struct OpenWindow {
        RuntimeWindow *widget;
        std::map<std::string, std::pair<QWidget *, const ComponentTemplate *>, std::less<>>
            components;
    };

    void addHandler(std::string_view name, Handler handler);
    std::optional<bool> dispatch(const std::vector<EventBinding> &bindings, int event);
    RuntimeWindow *build(const WindowTemplate &tmpl);
    void bringToFront(QWidget *widget);
    void runModal(RuntimeWindow *widget);
    void forget(const WindowTemplate *tmpl);
    // The widget of an open window's component (the window itself for an empty name) and
    // the component's kind (none for the window); no widget when either is not there.
    std::pair<QWidget *, const ComponentKind *> target(const WindowTemplate &tmpl,
                                                       std::string_view component) const;

    std::map<std::string, Handler, std::less<>> m_handlers;
    std::map<const WindowTemplate *, OpenWindow> m_windows;
    // Every window built and not yet deleted, open or closed.
    std::vector<QPointer<RuntimeWindow>> m_built;
    std::vector<std::function<void()>> m_exitRoutines;
    std::vector<QPointer<QWidget>> m_keptEnabled;
    MessageBoxAnswer m_nextAnswer;
    QPointer<QDialog> m_messageBox;
    QPointer<QObject> m_mainLoop;
    int m_creating = 0;
    bool m_finished = false;
    bool m_hadFatal = false;
    bool m_ending = false;
    bool m_quitOnLastWindowClosed = true;
};

} // namespace quavrel
