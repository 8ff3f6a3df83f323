// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/soak/soakdriver.h"

#include "tests/support/testhelpers.h"

#include "app/browserdownloads.h"
#include "app/windowtemplates.h"
#include "audio/audiocheck.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadrow.h"
#include "downloads/downloadswindow.h"
#include "platform/browserview.h"
#include "platform/gbktext.h"
#include "strings/uistrings.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace quavrel;

namespace {

// Generous: a step that takes this long has hung.
constexpr int StepLimitMs = 60000;
// The engine removes its own partial file a little after a failure.
constexpr int LeftoverLimitMs = 10000;

// Text for problem messages; an empty string for any value outside the four states.
QString stateName(Download::State state) {
    switch (state) {
    case Download::State::Running:
        return QStringLiteral("running");
    case Download::State::Completed:
        return QStringLiteral("completed");
    case Download::State::Failed:
        return QStringLiteral("failed");
    case Download::State::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// The sound the demo served, whole: the saved file's tags may have been filled in from
// the song's page, so its bytes may differ.
bool sameSong(const QString &path, const QByteArray &served) {
    // Compares format, length and sample rate rather than bytes, so tags written into the saved
    // file do not count as a difference.
    const AudioCheck saved = checkAudio(path);
    const AudioCheck reference = checkAudioBytes(served);
    return saved.isAudio && saved.format == reference.format &&
           saved.lengthMs == reference.lengthMs && saved.sampleRateHz == reference.sampleRateHz;
}

// Text first, then title, the same order choose stores in m_message, so the two lists compare
// directly.
QStringList failure(const char *message) {
    return {QString::fromUtf8(message), QString::fromUtf8(ui::FailureTitle)};
}

} // namespace

// Labels used in printed failures and in the per-outcome medians.
const char *outcomeName(SoakOutcome outcome) {
    switch (outcome) {
    case SoakOutcome::Saved:
        return "saved";
    case SoakOutcome::RateUnavailable:
        return "ERR1002";
    case SoakOutcome::ServiceFails:
        return "service fails";
    case SoakOutcome::CutShort:
        return "file cut short";
    }
    return "";
}

// Both the site and the song-URL service are given the demo's host and port.
SoakDriver::SoakDriver(const QByteArray &hostAndPort, const QString &folder)
    : m_host(hostAndPort)
    , m_folder(folder)
    , m_shell(m_runtime,
              AppConfig::forHosts(hostAndPort.toStdString(), hostAndPort.toStdString())) {
    QObject::connect(&m_runtime, &WindowRuntime::windowShown, &m_runtime,
                     [this](const QString &name) {
                         // The choice is queued so that it runs inside QualityWindow's modal loop
                         // once showing is done, not within the signal; m_step and m_chosen keep
                         // it to one choice per step.
                         if (name == QLatin1String("QualityWindow") && m_step && !m_chosen)
                             QMetaObject::invokeMethod(
                                 &m_runtime, [this] { choose(); }, Qt::QueuedConnection);
                     });
}

// Returns an empty string on success, otherwise what went wrong; the folder and the short
// reconnect delay are set before any download can start.
QString SoakDriver::start() {
    if (!m_shell.start())
        return QStringLiteral("MainWindow was not created");
    m_shell.downloads()->manager()->setFolder(m_folder);
    // A file cut short is taken up again after waits that grow from a second; a cycle need
    // not sit through them to see the same end.
    m_shell.downloads()->manager()->setReconnectDelay(std::chrono::milliseconds(20));
    const QString home = QString::fromLatin1(url("/"));
    if (!test::spinUntil([&] { return browserUrl() == home; }, StepLimitMs))
        return QStringLiteral("the home page did not load: at ") + browserUrl();
    return {};
}

QString SoakDriver::run(const SoakStep &step) {
    m_step = &step;
    m_chosen = false;
    m_problem.clear();
    // The count before navigating tells outcomeProblem which downloads this step added, starting
    // at that index.
    m_downloadsBefore = m_shell.downloads()->manager()->downloads().size();
    const QByteArray songPage = url("/song/" + std::string(step.songId));
    m_shell.browserView()->navigate(songPage.toStdString());
    // The step ends only when choose has run and QualityWindow has closed again; if the limit
    // passes, m_chosen tells which of the two never happened.
    const bool ended = test::spinUntil(
        [&] { return m_chosen && !m_runtime.isOpen(m_shell.qualityWindow()); }, StepLimitMs);
    // Cleared so that a QualityWindow shown between steps does not trigger choose.
    m_step = nullptr;
    if (!ended)
        return m_chosen ? QStringLiteral("QualityWindow stayed open")
                        : QStringLiteral("QualityWindow did not open");
    // A problem found inside choose takes precedence over the checks on the main window and the
    // browser.
    if (!m_problem.isEmpty())
        return m_problem;
    if (!m_runtime.window(m_shell.mainWindow())->isEnabled())
        return QStringLiteral("MainWindow stayed disabled");
    if (browserUrl() != QString::fromLatin1(songPage))
        return QStringLiteral("the browser left the song page for ") + browserUrl();
    return leftoverProblem();
}

// Runs inside QualityWindow's modal loop, as a user's clicks would.
void SoakDriver::choose() {
    if (!m_step || m_chosen)
        return;
    m_chosen = true;
    m_message.clear();
    // The next message box is answered by recording its text and title; m_message is cleared
    // first, so an empty list means no box appeared.
    m_runtime.answerNextMessageBox([this](const QString &text, const QString &title) {
        m_message = {text, title};
    });
    button(m_step->radio)->click();
    // The clicks run synchronously, so by outcomeProblem any message box has already been
    // recorded.
    button(DownloadButton)->click();
    m_problem = outcomeProblem(*m_step);
    // In the expected flow the window stays open after Download and is closed here with Cancel;
    // closing on its own is itself a problem.
    if (m_runtime.isOpen(m_shell.qualityWindow()))
        button(CancelButton)->click();
    else if (m_problem.isEmpty())
        m_problem = QStringLiteral("QualityWindow closed by itself");
}

// An ERR1002 or failing-service step needs exactly the matching failure box and no new download; a
// saved or cut-short step needs no box and exactly one new download that has finished.
QString SoakDriver::outcomeProblem(const SoakStep &step) {
    DownloadManager *manager = m_shell.downloads()->manager();
    const qsizetype downloadsBefore = m_downloadsBefore;
    const auto started = [&] { return manager->downloads().size() - downloadsBefore; };
    const auto expectMessage = [&](const QStringList &expected) -> QString {
        if (m_message != expected)
            return QStringLiteral("message box [%1] instead of [%2]")
                .arg(m_message.join(QStringLiteral(" / ")), expected.join(QStringLiteral(" / ")));
        if (started() != 0)
            return QStringLiteral("a download started");
        return {};
    };

    switch (step.outcome) {
    case SoakOutcome::RateUnavailable:
        return expectMessage(failure(ui::RateUnavailable));
    case SoakOutcome::ServiceFails:
        return expectMessage(failure(ui::ServiceUnreachable));
    case SoakOutcome::Saved:
    case SoakOutcome::CutShort:
        break;
    }

    if (!m_message.isEmpty())
        return QStringLiteral("message box [%1]").arg(m_message.join(QStringLiteral(" / ")));
    if (!test::spinUntil(
            [&] {
                // The first download added during this step is taken to sit at index
                // downloadsBefore.
                return started() > 0 && !manager->downloads().at(downloadsBefore)->isUnfinished();
            },
            StepLimitMs))
        return started() > 0 ? QStringLiteral("the download did not end")
                             : QStringLiteral("no download started");
    if (started() != 1)
        return QStringLiteral("%1 downloads started").arg(started());
    Download *download = manager->downloads().at(downloadsBefore);

    // The path of the file the service names for this song and rate.
    const QByteArray filePath =
        QUrl(QString::fromLatin1(
                 m_reference
                     .reply("/bdmusic?id=" + QByteArray(step.songId.data(), step.songId.size()) +
                            "&action=getSongURL&rate=" +
                            QByteArray(step.rate.data(), step.rate.size()))
                     .body))
            .path()
            .toLatin1();
    if (step.outcome == SoakOutcome::Saved) {
        if (download->state() != Download::State::Completed)
            return QStringLiteral("the download %1 (%2)")
                .arg(stateName(download->state()), download->failureReason());
        if (!sameSong(download->filePath(), m_reference.reply(filePath).body))
            return download->fileName() + QStringLiteral(" is not the demo's song");
        // The key is the saved file name and the value the demo path, which checkFolder uses to
        // fetch the reference bytes again; a name saved twice keeps a single entry, as the folder
        // does.
        m_saved.insert(download->fileName(), filePath);
        // A song whose page has time-synced lyrics has them beside it.
        const QString lyrics = QFileInfo(download->fileName()).completeBaseName() + QStringLiteral(".lrc");
        // Lyrics are expected only where a file was actually written beside the song.
        if (QFileInfo::exists(QDir(m_folder).filePath(lyrics)))
            m_lyrics.insert(lyrics);
        return {};
    }

    // A cut-short download must end Failed, have a row in the downloads window, and show the
    // failure text.
    if (download->state() != Download::State::Failed)
        return QStringLiteral("the cut-short download %1").arg(stateName(download->state()));
    if (m_shell.downloads()->window()->rowOf(download) < 0)
        return QStringLiteral("the failed download has no row");
    const QString shown = DownloadRow::of(*download).state;
    if (!shown.startsWith(QString::fromUtf8(ui::FailedBecause)))
        return QStringLiteral("the failed download's row says ") + shown;
    return {};
}

// Nothing in the folder but the files saved so far: partial files are gone.
QString SoakDriver::leftoverProblem() {
    const QStringList saved = expectedEntries();
    // Waits up to LeftoverLimitMs, since the engine removes its partial file a little after a
    // failure.
    if (test::spinUntil([&] { return test::folderEntries(m_folder) == saved; }, LeftoverLimitMs))
        return {};
    QStringList extra = test::folderEntries(m_folder);
    // removeOne drops one occurrence of each expected name, leaving the unexpected entries to
    // report.
    for (const QString &name : saved)
        extra.removeOne(name);
    return QStringLiteral("left in the folder: ") + extra.join(QStringLiteral(", "));
}

QString SoakDriver::checkFolder() const {
    const QStringList entries = test::folderEntries(m_folder);
    // The whole listing must match, then each saved file is checked against the demo's bytes
    // again.
    if (entries != expectedEntries())
        return QStringLiteral("the folder holds %1 entries for %2 saved files")
            .arg(entries.size())
            .arg(m_saved.size());
    for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
        if (!sameSong(QDir(m_folder).filePath(it.key()), m_reference.reply(*it).body))
            return it.key() + QStringLiteral(" is not the demo's song");
    }
    return {};
}

// The songs saved and their lyrics, sorted as folderEntries is.
QStringList SoakDriver::expectedEntries() const {
    QStringList names = m_saved.keys();
    // Song names and lyric names are merged and sorted so the list compares equal to
    // folderEntries.
    names += QStringList(m_lyrics.begin(), m_lyrics.end());
    names.sort();
    return names;
}

int SoakDriver::listedDownloads() const {
    return int(m_shell.downloads()->manager()->downloads().size());
}

QString SoakDriver::browserUrl() const {
    // The address is read from the BrowserView property of MainWindow and decoded from GBK.
    return fromGbk(
        toText(m_runtime.readProperty(m_shell.mainWindow(), BrowserViewName, BrowserUrl)));
}

QAbstractButton *SoakDriver::button(std::string_view name) const {
    // Null when the component is missing or is not a button; callers click the result directly.
    return qobject_cast<QAbstractButton *>(m_runtime.component(m_shell.qualityWindow(), name));
}

QByteArray SoakDriver::url(std::string_view path) const {
    return "http://" + m_host + QByteArray(path.data(), qsizetype(path.size()));
}
