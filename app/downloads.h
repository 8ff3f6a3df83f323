#pragma once

#include <QObject>

namespace quavrel {

class BrowserView;
class CookieBridge;
class CookieStore;
class DownloadManager;
class DownloadsWindow;

// The process's cookies: every HTTP request and the browser share them.
CookieStore &processCookies();

// Saving for MainWindow's browser: the download manager over its profile, the downloads
// window and the cookie bridge. It belongs to the browser view and goes with it, which
// cancels running downloads and removes their partial files.
class BrowserDownloads : public QObject {
public:
    explicit BrowserDownloads(BrowserView *view);
    ~BrowserDownloads() override;

    // The one attached to `view`, made on first use.
    static BrowserDownloads *of(BrowserView *view);

    DownloadManager *manager() const { return m_manager; }
    DownloadsWindow *window() const { return m_window; }

private:
    BrowserView *m_view;
    DownloadManager *m_manager;
    DownloadsWindow *m_window;
    CookieBridge *m_cookies;
};

} // namespace quavrel
