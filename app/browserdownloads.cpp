// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/browserdownloads.h"

#include "app/cookiebridge.h"
#include "audio/audiocheck.h"
#include "audio/audioquality.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "platform/browserview.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWindow>

namespace quavrel {

BrowserDownloads::BrowserDownloads(BrowserView *view, CookieStore &cookies)
    : QObject(view)
    , m_view(view)
    , m_manager(new DownloadManager(view->profile(), this))
    // Its own top-level window, so that it can stay usable while QualityWindow holds the
    // others disabled; it still goes with MainWindow.
    , m_window(new DownloadsWindow(m_manager))
    , m_cookies(new CookieBridge(cookies, view->profile()->cookieStore(), this)) {
    m_manager->setStarter([view = QPointer(view)](const QUrl &address) {
        if (view)
            view->download(address);
    });
    // A song is kept only when it is audio, and says what it is.
    m_manager->setFileChecker([](const QString &path, const QString &rate) {
        const AudioCheck audio = checkAudio(path);
        if (!audio.isAudio)
            return DownloadManager::FileVerdict{false, utf8(ui::NotAudio), {}, {}};
        return DownloadManager::FileVerdict{
            true, {}, qualityLine(audio), belowRateWarning(audio, rate)};
    });
    connect(m_manager, &DownloadManager::downloadAdded, this, [this] {
        QWidget *owner = m_view->window();
        if (m_window->windowHandle() && owner->windowHandle())
            m_window->windowHandle()->setTransientParent(owner->windowHandle());
    });
}

BrowserDownloads::~BrowserDownloads() {
    delete m_window;
}

} // namespace quavrel
