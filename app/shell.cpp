#include "app/shell.h"

#include "app/downloadaction.h"
#include "app/downloads.h"
#include "app/pagewatcher.h"
#include "app/windowhandlers.h"
#include "app/windowtemplates.h"
#include "platform/windowruntime.h"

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
    if (currentShell == this)
        currentShell = nullptr;
}

Shell &Shell::current() {
    return *currentShell;
}

BrowserView *Shell::browserView() const {
    return m_runtime.browserView(m_mainWindow, BrowserViewName);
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
    // Saving and cookie sharing for the browser, from its first page on.
    if (BrowserView *view = browserView())
        BrowserDownloads::of(view);
    return true;
}

int startUp(const AppConfig &config) {
    WindowRuntime runtime;
    Shell shell(runtime, config);
    if (!shell.start()) {
        runtime.fatal(QStringLiteral("无法创建主窗口。(The main window could not be created.)"));
        return -1;
    }
    runtime.runEventLoop();
    runtime.finish();
    return 0;
}

} // namespace quavrel
