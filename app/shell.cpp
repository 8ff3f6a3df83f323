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
#include "app/keptqueue.h"
#include "app/libraryrecorder.h"
#include "app/mainwindowcreated.h"
#include "app/pagewatcher.h"
#include "app/proxyuse.h"
#include "app/transferbackoff.h"
#include "app/windowtemplates.h"
#include "audio/songname.h"
#include "desktop/filemanager.h"
#include "desktop/secretstore.h"
#include "desktop/singleinstance.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "settings/proxyeditor.h"
#include "http/serverwait.h"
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
#include <QFutureWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QtConcurrent/QtConcurrentRun>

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
    , m_qualityWindow(qualityWindowTemplate())
    , m_serviceWait(std::make_shared<ServerWait>(DefaultRequestsPerMinute)) {
    currentShell = this;
    registerHandlers();
}

Shell::~Shell() {
    // The batches ask the service with the cookie store and save through the downloads;
    // the downloads hold on to the cookie store. They go first, with their partial files.
    delete m_batches.data();
    delete m_downloads.data();
    delete m_passwordLookup.data();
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
    const Text serviceUrl = songUrlRequest(m_config.serviceHost, {}, {});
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
            },
            requestProxy(m_settings.proxy, serviceUrl),
            requestProxyLogin(m_settings.proxy),
            m_serviceWait};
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
    // The engine takes its proxy before its first request: the home page's.
    readSettings();
    if (!m_runtime.loadWindow(m_mainWindow, false))
        return false;
    markStartup("main window shown");
    // Saving and cookie sharing for the browser, from its first page on.
    if (BrowserView *view = browserView()) {
        m_downloads = new BrowserDownloads(
            view, m_cookies, QUrl(QString::fromStdString(m_config.homePageUrl)).host());
        m_runtime.keepEnabledWhileModal(m_downloads->window());
        new TransferBackoff(m_downloads->manager(), m_serviceWait, m_downloads);
        // A batch's songs take turns in the downloads window, as many at once as set.
        const SongBatches::Saver saver = [this](const QUrl &address, const SongLink &song,
                                                const AlbumContext &album,
                                                Download::AddressSource source,
                                                const QString &rate) -> Download * {
            if (!m_downloads)
                return nullptr;
            return m_downloads->manager()->enqueue(
                address, song.title, std::move(source),
                m_downloads->batchSong(
                    rate, song, QUrl(QString::fromStdString(m_config.songPagePrefix + song.id)),
                    album));
        };
        m_batches = new SongBatches(view, m_runtime, m_config.songPagePrefix,
                                    [this] { return songUrlService(); }, saver);
        startLibrary(view, saver);
        extendMenu(view);
        loadSettings();
    }
    markStartup("downloads and cookies");
    return true;
}

// Off the way of the home page: the library opens once it has loaded.
void Shell::startLibrary(BrowserView *view, const SongBatches::Saver &saver) {
    m_recorder = new LibraryRecorder(m_downloads->manager(), m_downloads);
    m_history = new DownloadHistory(
        m_downloads, m_recorder, [this] { return songUrlService(); }, m_downloads);
    m_keptQueue = new KeptQueue(
        m_recorder, m_downloads->manager(), m_downloads->window(),
        [this] { return songUrlService(); }, saver,
        [&runtime = m_runtime] { return runtime.isEnding(); }, m_downloads);
    QObject::connect(m_batches, &SongBatches::windowOpened, m_keptQueue,
                     [kept = m_keptQueue](BatchWindow *window) {
                         if (kept)
                             kept->watch(window);
                     });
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
                         {savedRateIndex(record.rateAsked, record.sound.suspectedTranscode()),
                          record.qualityArrived, record.filePath, record.sound});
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
    // Once the recorder has the library open, what the last run left unfinished is read.
    QObject::connect(m_history, &DownloadHistory::opened, m_keptQueue,
                     [kept = m_keptQueue] {
                         if (kept)
                             kept->load();
                     });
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

// Read once at start, before MainWindow: a setting the file gets wrong is taken at its default
// alone. The proxy is put to use at once, its password when the secret service gives it.
void Shell::readSettings() {
    if (!m_config.settingsFile.isEmpty()) {
        SettingsStore store(m_config.settingsFile, rateCodes(), songNameTemplateRefusal);
        m_settings = store.load();
        m_settingsProblem = store.loadProblem();
    }
    useProxyInQt(m_settings.proxy);
    lookUpProxyPassword();
}

// Once MainWindow is there to tell what the file got wrong.
void Shell::loadSettings() {
    if (!m_settingsProblem.isEmpty())
        showNotice(std::exchange(m_settingsProblem, QString()));
    applySettings(m_settings);
}

// On a worker: the service may ask the user to unlock a keyring first.
void Shell::lookUpProxyPassword() {
    const ProxySettings proxy = m_settings.proxy;
    if (!proxy.namesProxy() || proxy.user.isEmpty() || !proxy.password.isEmpty())
        return;
    auto *lookup = new QFutureWatcher<std::optional<QString>>;
    m_passwordLookup = lookup;
    QObject::connect(lookup, &QFutureWatcherBase::finished, lookup, [this, lookup, proxy] {
        lookup->deleteLater();
        const std::optional<QString> password = lookup->result();
        // Unless the user has set another proxy or password meanwhile.
        if (!password || m_settings.proxy != proxy)
            return;
        Settings withPassword = m_settings;
        withPassword.proxy.password = *password;
        applySettings(withPassword);
    });
    lookup->setFuture(QtConcurrent::run([proxy] {
        return secretstore::proxyPassword(proxy.host, proxy.port, proxy.user);
    }));
}

// Into the secret service when the login changed; with none there the settings window has
// said that the password is for this run alone.
void Shell::keepProxyPassword(const ProxySettings &before, const ProxySettings &chosen) {
    const auto login = [](const ProxySettings &p) {
        return std::make_tuple(p.host, p.port, p.user, p.password);
    };
    if (!chosen.namesProxy() || chosen.user.isEmpty() || login(before) == login(chosen) ||
        !secretstore::available())
        return;
    auto *keeping = new QFutureWatcher<QString>;
    QObject::connect(keeping, &QFutureWatcherBase::finished, keeping, [this, keeping] {
        keeping->deleteLater();
        if (const QString why = keeping->result(); !why.isNull())
            showNotice(utf8(ui::ProxyPasswordNotKept).arg(why));
    });
    keeping->setFuture(QtConcurrent::run([chosen] {
        QString why;
        return secretstore::keepProxyPassword(chosen.host, chosen.port, chosen.user,
                                              chosen.password, &why)
                   ? QString()
                   : (why.isEmpty() ? QStringLiteral("?") : why);
    }));
    if (m_downloads)
        keeping->setParent(m_downloads);
}

void Shell::applySettings(const Settings &settings) {
    const bool proxyChanged = settings.proxy != m_settings.proxy;
    m_settings = settings;
    useProxyInQt(settings.proxy);
    if (BrowserView *view = browserView(); view && proxyChanged)
        wakeEngineProxy(view->profile());
    m_serviceWait->setPerMinute(settings.requestsPerMinute);
    if (!m_downloads)
        return;
    m_downloads->manager()->setFolder(settings.downloadFolder);
    m_downloads->manager()->setBatchTransfers(settings.transfers);
    m_downloads->setNameTemplate(settings.nameTemplate);
    m_downloads->setLyricsTranslation(settings.lyricsTranslation);
    m_downloads->setAlbumTrackNames(settings.albumTrackNames);
    if (m_notices)
        m_notices->setNotifySongs(settings.notifySongs);
    if (m_history)
        m_history->setReplaceOnUpgrade(settings.replaceOnUpgrade);
    if (m_keptQueue)
        m_keptQueue->setContinueWithoutAsking(settings.continueUnfinished);
}

// Not waited for: the program goes on while it is open.
void Shell::openSettings(QWidget *owner) {
    auto *dialog = new SettingsDialog(m_settings, rateChoices(), songNameTemplateRefusal, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->proxyEditor()->setPasswordKeptThisRunOnly(!secretstore::available());
    QObject::connect(dialog, &QDialog::accepted, dialog, [this, dialog] {
        const Settings chosen = dialog->settings();
        const ProxySettings before = m_settings.proxy;
        applySettings(chosen);
        keepProxyPassword(before, chosen.proxy);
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
