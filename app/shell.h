// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "album/songbatches.h"
#include "app/appconfig.h"
#include "app/appstate.h"
#include "app/browserdownloads.h"
#include "app/keptqueue.h"
#include "http/cookiestore.h"
#include "settings/settings.h"
#include "platform/windowtemplate.h"
#include "song/songurlservice.h"

#include <QPointer>

#include <memory>

namespace quavrel {

class BrowserView;
class ServerWait;
class DownloadHistory;
class FinishNotices;
class LibraryRecorder;
class WindowRuntime;

// The running program: its runtime, configuration, the two window templates, and the
// long-lived objects it hands to the handlers: the cookies that every HTTP request and the
// browser share, and the browser's downloads.
//
// Handlers take no arguments. They reach everything through Shell::current():
//
//     Shell &shell = Shell::current();
//     WindowRuntime &runtime = shell.runtime();
//     toInt(runtime.readProperty(shell.qualityWindow(), LosslessRadio, RadioBoxSelected));
//     runtime.messageBox(message, 0, title);                  // texts are GBK
//     shell.state().chosenRate = ...;                         // AppState, same as appState()
//     shell.config().serviceHost;
//     shell.browserView()->writeProperty(BrowserUrl, address); // null unless MainWindow is open
//     askSongUrl(shell.songUrlService(), id, rate);
//
// Handlers are registered by the names the templates give (see registerHandlers in
// shell.cpp); one Shell exists at a time.
class Shell {
public:
    Shell(WindowRuntime &runtime, AppConfig config);
    ~Shell();
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    static Shell &current();

    WindowRuntime &runtime() const { return m_runtime; }
    AppState &state() const { return appState(); }
    const AppConfig &config() const { return m_config; }
    const WindowTemplate &mainWindow() const { return m_mainWindow; }
    const WindowTemplate &qualityWindow() const { return m_qualityWindow; }
    BrowserView *browserView() const;
    CookieStore &cookies() { return m_cookies; }
    // The song-URL service with this program's cookies and limits, and the one wait every
    // ask of it keeps to; given up once the program is ending.
    SongUrlService songUrlService();
    // Made with MainWindow; null before start() and once MainWindow has gone.
    BrowserDownloads *downloads() const { return m_downloads; }
    // Album downloads from the browser's menu; made with MainWindow, like downloads().
    SongBatches *batches() const { return m_batches; }
    // The library of downloads and what is shown of it; made with MainWindow, like
    // downloads(). The library itself opens once the home page has started loading.
    LibraryRecorder *recorder() const;
    DownloadHistory *history() const;
    // The kept queue of album batches; null without the downloads.
    KeptQueue *keptQueue() const { return m_keptQueue; }

    // What the user has chosen; read from the settings file by start().
    const Settings &settings() const { return m_settings; }
    // Takes `settings` into use at once (not into the file).
    void applySettings(const Settings &settings);
    // The "设置" window, over `owner`; what it keeps is used at once and saved.
    void openSettings(QWidget *owner = nullptr);

    // AppState emptied, releaseAppState registered to run at exit, MainWindow loaded.
    // False when MainWindow could not be created.
    bool start();

private:
    void registerHandlers();
    void startLibrary(BrowserView *view, const SongBatches::Saver &saver);
    void extendMenu(BrowserView *view);
    void readSettings();
    void loadSettings();
    void lookUpProxyPassword();
    void keepProxyPassword(const ProxySettings &before, const ProxySettings &chosen);
    void showNotice(const QString &message);

    WindowRuntime &m_runtime;
    AppConfig m_config;
    WindowTemplate m_mainWindow;
    WindowTemplate m_qualityWindow;
    CookieStore m_cookies;
    std::shared_ptr<ServerWait> m_serviceWait;
    QPointer<BrowserDownloads> m_downloads;
    QPointer<SongBatches> m_batches;
    QPointer<LibraryRecorder> m_recorder;
    QPointer<DownloadHistory> m_history;
    QPointer<FinishNotices> m_notices;
    QPointer<KeptQueue> m_keptQueue;
    Settings m_settings;
    QString m_settingsProblem; // why the file gave the defaults, until it is told
    // Waits on the secret service for the proxy's password; goes with the Shell.
    QPointer<QObject> m_passwordLookup;
};

// The process entry's work: runs the program until its last window has gone.
// Returns 0, or -1 after a fatal failure (which has been shown to the user).
int startUp(const AppConfig &config);

} // namespace quavrel
