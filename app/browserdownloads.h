// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace quavrel {

class BrowserView;
class CookieBridge;
class CookieStore;
class DownloadManager;
class DownloadsWindow;

// Saving for MainWindow's browser: the download manager over its profile, the downloads
// window and the bridge between the browser's cookies and `cookies`. It belongs to the
// browser view and goes with it, which cancels running downloads and removes their partial
// files.
class BrowserDownloads : public QObject {
public:
    BrowserDownloads(BrowserView *view, CookieStore &cookies);
    ~BrowserDownloads() override;

    DownloadManager *manager() const { return m_manager; }
    DownloadsWindow *window() const { return m_window; }

private:
    BrowserView *m_view;
    DownloadManager *m_manager;
    DownloadsWindow *m_window;
    CookieBridge *m_cookies;
};

} // namespace quavrel
