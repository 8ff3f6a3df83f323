// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell.h"

#include "album/batchwindow.h"
#include "album/savedsong.h"
#include "album/songbatches.h"
#include "app/bringforward.h"
#include "app/browserdownloads.h"
#include "app/cancelaction.h"
#include "app/downloadaction.h"
#include "app/downloadhistory.h"
#include "app/finishnotices.h"
#include "app/libraryrecorder.h"
#include "app/mainwindowcreated.h"
#include "app/pagewatcher.h"
#include "app/windowtemplates.h"
#include "audio/songname.h"
#include "desktop/filemanager.h"
#include "desktop/singleinstance.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "settings/settingsdialog.h"
#include "platform/browserview.h"
#include "platform/startupmarks.h"
#include "platform/terminationsignals.h"
#include "platform/windowruntime.h"
#include "song/songrates.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace quavrel {

namespace {

Shell *currentShell = nullptr;

// Should the engine not say that the home page has loaded, the library opens anyway.
constexpr int LibraryOpenFallbackMs = 3000;

// The qualities, as the settings offer and keep them.
QList<std::pair<QString, QString>> rateChoices() {
    QList<std::pair<QString, QString>> choices;
    for (const SongRate &rate : SongRates)
        choices.append({utf8(rate.caption), QString::fromLatin1(rate.code)});
    return choices;
}

QStringList rateCodes() {
    QStringList codes;
    for (const auto &[caption, code] : rateChoices())
        codes << code;
    return codes;
}

// One program per library: its lock and socket live in the user's runtime folder, under a
// name that stands for the library's folder.
QString instanceFolder(const QString &libraryFolder) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || libraryFolder.isEmpty())
        return {};
    const QByteArray key =
        QCryptographicHash::hash(libraryFolder.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString folder =
        QDir(runtime).filePath(QStringLiteral("quavrel-") + QString::fromLatin1(key.left(16)));
    if (!QDir().mkpath(folder))
        return {};
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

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

LibraryRecorder *Shell::recorder() const {
    return m_recorder;
}

DownloadHistory *Shell::history() const {
    return m_history;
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
        m_downloads = new BrowserDownloads(
            view, m_cookies, QUrl(QString::fromStdString(m_config.homePageUrl)).host());
        m_runtime.keepEnabledWhileModal(m_downloads->window());
        m_batches = new SongBatches(
            view, m_runtime, m_config.songPagePrefix, [this] { return songUrlService(); },
            // A batch's songs take turns in the downloads window, as many at once as set.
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
        startLibrary(view);
        extendMenu(view);
        loadSettings();
    }
    markStartup("downloads and cookies");
    return true;
}

// Off the way of the home page: the library opens once it has loaded.
void Shell::startLibrary(BrowserView *view) {
    m_recorder = new LibraryRecorder(m_downloads->manager(), m_downloads);
    m_history = new DownloadHistory(
        m_downloads, m_recorder, [this] { return songUrlService(); }, m_downloads);
    m_notices = new FinishNotices(m_downloads->manager(), m_downloads->window(), m_downloads);
    QObject::connect(m_batches, &SongBatches::windowOpened, m_notices, [this](BatchWindow *window) {
        if (m_notices)
            m_notices->watchBatch(window->runner());
        // The user's starting choices, before any of them is changed.
        // An empty or unknown starting quality is the best.
        window->rateButton(std::max(songRateIndex(m_settings.startRate), 0))->click();
        window->fallbackBox()->setChecked(m_settings.fallback);
        window->albumFolderBox()->setChecked(m_settings.albumFolders);
    });
    // Songs saved before, whose files are still there, are marked in a batch.
    m_batches->setSavedLookup([history = m_history](const QStringList &ids) {
        QHash<QString, SavedSong> saved;
        if (!history)
            return saved;
        for (const DownloadRecord &record : history->savedSongs(ids))
            saved.insert(record.songId,
                         {songRateIndex(record.rateAsked), record.qualityArrived, record.filePath});
        return saved;
    });
    // "在文件夹中显示" asks the file manager to point at the file; without one the folder opens.
    m_downloads->window()->setFolderShower([](const QString &filePath) {
        showInFileManager(filePath, [](const QUrl &folder) { QDesktopServices::openUrl(folder); });
    });
    QObject::connect(m_downloads->window(), &DownloadsWindow::settingsRequested, m_downloads,
                     [this] { openSettings(m_downloads->window()); });
    QObject::connect(m_history, &DownloadHistory::opened, m_downloads,
                     [this](const QString &message) {
                         if (!message.isEmpty())
                             showNotice(message);
                     });
    if (m_config.libraryFolder.isEmpty())
        return;
    auto opened = std::make_shared<bool>(false);
    const auto open = [history = m_history, folder = m_config.libraryFolder, opened] {
        if (!history || std::exchange(*opened, true))
            return;
        markStartup("library");
        history->open(folder);
    };
    // Once the first page has loaded (or failed to), so that the site never waits for it.
    QObject::connect(
        view->page(), &QWebEnginePage::loadFinished, m_history,
        [history = m_history, open] { QTimer::singleShot(0, history, open); },
        Qt::SingleShotConnection);
    QTimer::singleShot(LibraryOpenFallbackMs, m_history, open);
}

// The page's menu also leads to the downloads window and the settings.
void Shell::extendMenu(BrowserView *view) {
    view->setContextMenuExtender([this, view, batches = m_batches,
                                  downloads = m_downloads](QMenu *menu, const PageLink &link,
                                                           const QList<PageLink> &pageLinks) {
        if (batches)
            batches->extendMenu(menu, link, pageLinks);
        if (!downloads)
            return;
        menu->addSeparator();
        QObject::connect(menu->addAction(utf8(ui::ShowDownloadsAction)), &QAction::triggered,
                         downloads, [downloads] { bringForward(downloads->window()); });
        QObject::connect(menu->addAction(utf8(ui::DownloadSettings)), &QAction::triggered,
                         downloads, [this, view] { openSettings(view->window()); });
    });
}

// Read once at start: a setting the file gets wrong is taken at its default alone.
void Shell::loadSettings() {
    if (!m_config.settingsFile.isEmpty()) {
        SettingsStore store(m_config.settingsFile, rateCodes(), songNameTemplateRefusal);
        m_settings = store.load();
        if (!store.loadProblem().isEmpty())
            showNotice(store.loadProblem());
    }
    applySettings(m_settings);
}

void Shell::applySettings(const Settings &settings) {
    m_settings = settings;
    if (!m_downloads)
        return;
    m_downloads->manager()->setFolder(settings.downloadFolder);
    m_downloads->manager()->setBatchTransfers(settings.transfers);
    m_downloads->setNameTemplate(settings.nameTemplate);
    m_downloads->setAlbumTrackNames(settings.albumTrackNames);
    if (m_notices)
        m_notices->setNotifySongs(settings.notifySongs);
    if (m_history)
        m_history->setReplaceOnUpgrade(settings.replaceOnUpgrade);
}

// Not waited for: the program goes on while it is open.
void Shell::openSettings(QWidget *owner) {
    auto *dialog = new SettingsDialog(m_settings, rateChoices(), songNameTemplateRefusal, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::accepted, dialog, [this, dialog] {
        const Settings chosen = dialog->settings();
        applySettings(chosen);
        if (m_config.settingsFile.isEmpty())
            return;
        QString why;
        if (!SettingsStore(m_config.settingsFile, rateCodes(), songNameTemplateRefusal)
                 .save(chosen, &why))
            showNotice(utf8(ui::SettingsOnlyThisRun).arg(why));
    });
    dialog->open();
}

// Said once, in a message that waits for no answer.
void Shell::showNotice(const QString &message) {
    QWidget *owner = browserView() ? browserView()->window() : nullptr;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quavrel"), message,
                                QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

int startUp(const AppConfig &config) {
    // A second start brings the running program forward and ends: one writer of the library.
    const QString lockFolder = instanceFolder(config.libraryFolder);
    SingleInstance instance(lockFolder);
    if (!lockFolder.isEmpty() && !instance.start())
        return 0;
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
    QObject::connect(&instance, &SingleInstance::raiseRequested, &runtime, [&shell] {
        if (BrowserView *view = shell.browserView())
            bringForward(view->window());
    });
    markStartup("event loop");
    runtime.runEventLoop();
    runtime.finish();
    return runtime.hadFatal() ? -1 : 0;
}

} // namespace quavrel
