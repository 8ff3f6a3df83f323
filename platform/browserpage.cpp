// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/browserpage.h"

#include "platform/pagelinks.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace quavrel {

namespace {

QString randomToken() {
    QString token = QStringLiteral("qv");
    for (int i = 0; i < 4; ++i)
        token += QString::number(QRandomGenerator::system()->generate64(), 36);
    return token + QLatin1Char(':');
}

// Runs in the isolated world of every document, frames included, as it is created; one
// script rather than one per task, as each is injected into every frame. It reports the
// document's completion, passes on the status texts the page world hands over, and passes
// on Escape when the page left it alone: only a real key press that no handler of the page
// took (defaultPrevented is final once the event has been dispatched).
const char *const WatchScript = R"(
(function () {
    var report = function () { console.log('%1D' + location.href); };
    if (document.readyState === 'complete') report();
    else window.addEventListener('load', report, { once: true });
    document.addEventListener('quavrelstatus', function (e) {
        console.log('%1S' + String(e.detail));
    });
    window.addEventListener('keydown', function (e) {
        if (e.key !== 'Escape' || !e.isTrusted) return;
        setTimeout(function () { if (!e.defaultPrevented) console.log('%1E'); }, 0);
    });
})();
)";

// window.status does nothing in this engine; pages that set it expect a status bar.
const char *const StatusSetterScript = R"(
(function () {
    var status = '';
    Object.defineProperty(window, 'status', {
        configurable: true,
        get: function () { return status; },
        set: function (v) {
            status = String(v);
            document.dispatchEvent(new CustomEvent('quavrelstatus', { detail: status }));
        }
    });
})();
)";

QWebEngineScript makeScript(const QString &name, const QString &source,
                            QWebEngineScript::InjectionPoint point, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    script.setWorldId(world);
    script.setRunsOnSubFrames(true);
    return script;
}

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_token(randomToken()) {
    installScripts();
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl &, QAuthenticator *authenticator) {
                if (m_silent)
                    *authenticator = QAuthenticator();
            });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) {
                // The login set with the program's proxy, to that proxy alone. Asked for
                // again and again with no page loading, it is being refused: then none is
                // given, and the engine shows its error page.
                const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
                if (!proxy.user().isEmpty() && proxyHost == proxy.hostName() &&
                    m_proxyLoginsGiven < MostProxyLogins) {
                    ++m_proxyLoginsGiven;
                    authenticator->setUser(proxy.user());
                    authenticator->setPassword(proxy.password());
                } else if (m_silent || !proxy.user().isEmpty()) {
                    *authenticator = QAuthenticator();
                }
            });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool loaded) {
        if (loaded)
            m_proxyLoginsGiven = 0;
    });
}

void BrowserPage::installScripts() {
    // Reading the links costs nothing at load: that part only listens until asked.
    scripts().insert(makeScript(QStringLiteral("quavrel-watch"),
                                QString::fromLatin1(WatchScript).arg(m_token) +
                                    linkReportScript(m_token),
                                QWebEngineScript::DocumentCreation,
                                QWebEngineScript::ApplicationWorld));
    scripts().insert(makeScript(QStringLiteral("quavrel-status"),
                                QString::fromLatin1(StatusSetterScript),
                                QWebEngineScript::DocumentCreation, QWebEngineScript::MainWorld));
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
    if (navigationFilter && !navigationFilter(url))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType) {
    return nullptr; // every new window is refused; BrowserView handles the request
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                           const QString &message, int lineNumber,
                                           const QString &sourceId) {
    if (!message.startsWith(m_token)) {
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
        return;
    }
    const QChar kind = message.at(m_token.size());
    const QString rest = message.mid(m_token.size() + 1);
    if (kind == QLatin1Char('D'))
        emit documentCompleted(QUrl(rest));
    else if (kind == QLatin1Char('S'))
        emit statusTextSet(rest);
    else if (kind == QLatin1Char('E'))
        emit escapeNotConsumed();
    else if (kind == QLatin1Char('L'))
        emit linksReported(rest);
}

void BrowserPage::javaScriptAlert(const QUrl &origin, const QString &msg) {
    if (!m_silent)
        QWebEnginePage::javaScriptAlert(origin, msg);
}

bool BrowserPage::javaScriptConfirm(const QUrl &origin, const QString &msg) {
    if (!m_silent)
        return QWebEnginePage::javaScriptConfirm(origin, msg);
    // The engine asks the leave-page question through confirm; silently, the page is left.
    static const QString leavePage = QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return msg == leavePage;
}

bool BrowserPage::javaScriptPrompt(const QUrl &origin, const QString &msg,
                                   const QString &defaultValue, QString *result) {
    if (!m_silent)
        return QWebEnginePage::javaScriptPrompt(origin, msg, defaultValue, result);
    return false;
}

} // namespace quavrel
