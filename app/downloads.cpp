/*
 * Keeps one BrowserDownloads per browser view, found again by its object name among the view's
 * direct children. It builds the download manager over the view's profile, a separate downloads
 * window, and a CookieBridge that links the process-wide CookieStore with the profile's cookie
 * store. Once a download has started, the downloads window is tied to the browser's top-level
 * window.
 */
#include "app/downloads.h"

#include "http/cookiestore.h"
#include "platform/browserview.h"
#include "platform/cookiebridge.h"
#include "platform/downloadmanager.h"
#include "platform/downloadswindow.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWindow>

namespace quavrel {

// A function-local static, built on the first call. Every caller gets the same store.
CookieStore &processCookies() {
    static CookieStore store;
    return store;
}

BrowserDownloads::BrowserDownloads(BrowserView *view)
    : QObject(view)
    , m_view(view)
    , m_manager(new DownloadManager(view->profile(), this))
    // Its own top-level window, so that it stays usable while QualityWindow holds the
    // others disabled; it still goes with MainWindow.
    , m_window(new DownloadsWindow(m_manager))
    , m_cookies(new CookieBridge(processCookies(), view->profile()->cookieStore(), this)) {
    setObjectName(QStringLiteral("BrowserDownloads"));
    // The window has no parent, so this property is the only tie it has to the modal handling.
    m_window->setProperty("staysEnabledWhileModal", true);
    // The transient parent is set on each start, because neither native window handle may exist
    // before its widget has been shown.
    connect(m_manager, &DownloadManager::downloadStarted, this, [this] {
        QWidget *owner = m_view->window();
        if (m_window->windowHandle() && owner->windowHandle())
            m_window->windowHandle()->setTransientParent(owner->windowHandle());
    });
}

BrowserDownloads::~BrowserDownloads() {
    // The window was made without a QObject parent, so it is deleted here by hand.
    delete m_window;
}

BrowserDownloads *BrowserDownloads::of(BrowserView *view) {
    // The objectName set in the constructor is how the view's BrowserDownloads is found again, so
    // each view gets at most one.
    if (auto *existing = view->findChild<QObject *>(QStringLiteral("BrowserDownloads"),
                                                    Qt::FindDirectChildrenOnly))
        return static_cast<BrowserDownloads *>(existing);
    return new BrowserDownloads(view);
}

} // namespace quavrel
