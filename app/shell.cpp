// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell.h"

#include "album/songbatches.h"
#include "app/browserdownloads.h"
#include "app/downloadaction.h"
#include "app/pagewatcher.h"
#include "app/windowhandlers.h"
#include "app/windowtemplates.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "platform/startupmarks.h"
#include "platform/terminationsignals.h"
#include "platform/windowruntime.h"
#include "strings/uistrings.h"

#include <QString>

namespace quavrel {

namespace {

Shell *currentShell = nullptr;

} // namespace

Shell::Shell(WindowRuntime &runtime, AppConfig config)
    : m_runtime(runtime)
    , m_config(std::move(config))
    , m_mainWindow(mainWindowTemplate(m_config.homePageUrl))
    , m_qualityWindow(qualityWindowTemplate()) {
    currentShell = this;
    registerHandlers();
}

Shell::~Shell() {
    // The batches ask the service with the cookie store and save through the downloads;
    // the downloads hold on to the cookie store. They go first, with their partial files.
    delete m_batches.data();
    delete m_downloads.data();
    if (currentShell == this)
        currentShell = nullptr;
}

Shell &Shell::current() {
    return *currentShell;
}

BrowserView *Shell::browserView() const {
    return m_runtime.browserView(m_mainWindow, BrowserViewName);
}

SongUrlService Shell::songUrlService() {
    WindowRuntime &runtime = m_runtime;
    return {m_config.serviceHost,
            m_cookies,
            m_config.serviceTimeLimit,
            m_config.serviceReplyLimit,
            [&runtime] { return runtime.isEnding(); },
            [&runtime](const std::string &reason) {
                if (runtime.isEnding())
                    return;
                runtime.fatal(QString::fromUtf8(ui::HttpLibraryMissing)
                                  .arg(QString::fromLocal8Bit(reason.c_str())));
                runtime.endProgram();
            }};
}

void Shell::registerHandlers() {
    m_runtime.registerHandler("onMainWindowCreated", onMainWindowCreated);
    m_runtime.registerHandler("onCancelClicked", onCancelClicked);
    m_runtime.registerHandler("onDocumentReady", onDocumentReady);
    m_runtime.registerHandler("onNewWindowRequest", onNewWindowRequest);
    m_runtime.registerHandler("onDownloadClicked", onDownloadClicked);
}

bool Shell::start() {
    appState() = AppState();
    m_runtime.atExit(releaseAppState);
    if (!m_runtime.loadWindow(m_mainWindow, false))
        return false;
    markStartup("main window shown");
    // Saving and cookie sharing for the browser, from its first page on.
    if (BrowserView *view = browserView()) {
        m_downloads = new BrowserDownloads(view, m_cookies);
        m_runtime.keepEnabledWhileModal(m_downloads->window());
        m_batches = new SongBatches(
            view, m_runtime, m_config.songPagePrefix, [this] { return songUrlService(); },
            // A batch's songs take turns in the downloads window: three transfer at once.
            [this](const QUrl &address, const SongLink &song, const AlbumContext &album,
                   Download::AddressSource source, const QString &rate) -> Download * {
                if (!m_downloads)
                    return nullptr;
                return m_downloads->manager()->enqueue(
                    address, song.title, std::move(source),
                    m_downloads->batchSong(
                        rate, song, QUrl(QString::fromStdString(m_config.songPagePrefix + song.id)),
                        album));
            });
    }
    markStartup("downloads and cookies");
    return true;
}

int startUp(const AppConfig &config) {
    WindowRuntime runtime;
    // A termination signal ends the program as closing MainWindow does: partial files are
    // removed and the exit status is 0.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &runtime,
                     &WindowRuntime::endProgram);
    Shell shell(runtime, config);
    markStartup("shell");
    if (!shell.start()) {
        runtime.fatal(QString::fromUtf8(ui::MainWindowNotCreated));
        return -1;
    }
    markStartup("event loop");
    runtime.runEventLoop();
    runtime.finish();
    return runtime.hadFatal() ? -1 : 0;
}

} // namespace quavrel
