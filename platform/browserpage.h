// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWebEnginePage>

#include <functional>

namespace quavrel {

// The page under BrowserView. It reports each document's completion (frames
// included) and status texts set by scripts through a script in the isolated
// application world; only console messages carrying this run's random token count,
// so a page cannot forge them; likewise an Escape the page did not consume, and the links
// of every frame when asked. With Silent on it shows
// no dialogs of its own.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit BrowserPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    bool isSilent() const { return m_silent; }
    void setSilent(bool silent) { m_silent = silent; }

    // Asked before every navigation; false cancels it.
    std::function<bool(const QUrl &url)> navigationFilter;

signals:
    void documentCompleted(const QUrl &url);
    void statusTextSet(const QString &text);
    // The page had Escape and left it alone.
    void escapeNotConsumed();
    // A frame's answer to a request for its links (see PageLinkCollector).
    void linksReported(const QString &json);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceId) override;
    void javaScriptAlert(const QUrl &origin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &origin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    void installScripts();

    QString m_token;
    bool m_silent = false;
    // The proxy's login given since a page last loaded; more is a refused login.
    static constexpr int MostProxyLogins = 3;
    int m_proxyLoginsGiven = 0;
};

} // namespace quavrel
