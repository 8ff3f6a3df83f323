// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/finishnotices.h"

#include "album/batchrunner.h"
#include "app/bringforward.h"
#include "desktop/desktopnotifier.h"
#include "downloads/download.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <memory>

namespace quavrel {

namespace {

// Every song asked has an outcome, and every download started has ended.
bool hasEnded(const BatchRunner &runner) {
    // A runner still asking has not ended.
    if (runner.isRunning())
        return false;
    for (qsizetype i = 0; i < runner.count(); ++i) {
        const Download *download = runner.progress(i).download;
        // Any download still unfinished holds the notice back, even after the asking has ended.
        if (download && download->isUnfinished())
            return false;
    }
    return true;
}

} // namespace

FinishNotices::FinishNotices(DownloadManager *manager, DownloadsWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window) {
    connect(manager, &DownloadManager::downloadAdded, this, &FinishNotices::watchSong);
    m_notifier = new DesktopNotifier(this);
    connect(m_notifier, &DesktopNotifier::activated, this, [this] {
        if (m_window)
            bringForward(m_window);
    });
}

void FinishNotices::watchBatch(BatchRunner *runner) {
    // Checked when the asking ends and whenever one of its songs changes after that.
    auto told = std::make_shared<bool>(true);
    // told starts true, so a finished signal with no songChanged during the run gives no notice. A
    // songChanged while running clears told. Once told is set again, the later songChanged signals
    // do nothing, so each run gives at most one notice.
    const auto check = [this, runner, told] {
        if (*told || !hasEnded(*runner))
            return;
        *told = true;
        batchEnded(runner);
    };
    connect(runner, &BatchRunner::songChanged, this, [told, runner, check] {
        if (runner->isRunning())
            *told = false;
        check();
    });
    connect(runner, &BatchRunner::finished, this, check);
}

void FinishNotices::batchEnded(BatchRunner *runner) {
    int saved = 0;
    int failed = 0;
    int asked = 0;
    for (qsizetype i = 0; i < runner->count(); ++i) {
        const BatchRunner::Progress &progress = runner->progress(i);
        // Stopped and Waiting songs are not counted. Take 10 songs with 2 stopped, 7 completed and
        // 1 with no download: saved 7, failed 1, asked 8. The body gets 7, 10 and 1, because the
        // total is runner->count(). A song in any other state counts as asked but is neither saved
        // nor failed.
        if (progress.state == BatchRunner::State::Stopped ||
            progress.state == BatchRunner::State::Waiting)
            continue;
        ++asked;
        const Download *download = progress.download;
        if (download && download->state() == Download::State::Completed)
            ++saved;
        else if (!download || download->state() == Download::State::Failed)
            ++failed;
    }
    // No notice when every song was stopped or still waiting.
    if (asked > 0)
        notify(utf8(ui::BatchEndedSummary),
               utf8(ui::BatchEndedBody).arg(saved).arg(runner->count()).arg(failed));
}

// A song, each time it is saved (a retry may save it again).
void FinishNotices::watchSong(Download *download) {
    // Downloads with no rate are skipped.
    if (download->rate().isEmpty())
        return;
    // Each connection keeps its own `saved` flag. A notice goes out only when the download newly
    // becomes Completed, and m_notifySongs is read at that moment.
    connect(download, &Download::stateChanged, this, [this, download, saved = false]() mutable {
        const bool nowSaved = download->state() == Download::State::Completed;
        if (nowSaved && !saved && m_notifySongs)
            notify(utf8(ui::SongSavedSummary), download->fileName());
        saved = nowSaved;
    });
}

void FinishNotices::notify(const QString &summary, const QString &body) {
    m_notifier->notify(summary, body);
}

} // namespace quavrel
