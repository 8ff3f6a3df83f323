// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadrow.h"

#include "downloads/download.h"
#include "strings/uistrings.h"

#include <QDesktopServices>
#include <QUrl>

namespace quavrel {

namespace {

// For a running download the sub-states are checked in a fixed order, and the first that holds
// wins. Queued outranks paused, paused outranks reconnecting, and reconnecting outranks checking.
// A failed download has its reason appended to the fixed prefix.
QString stateText(const Download &download) {
    switch (download.state()) {
    case Download::State::Running:
        if (download.isQueued())
            return QString::fromUtf8(ui::Queued);
        if (download.isPaused())
            return QString::fromUtf8(ui::Paused);
        if (download.isReconnecting())
            return QString::fromUtf8(ui::Reconnecting);
        if (download.isChecking())
            return QString::fromUtf8(ui::Checking);
        return QString::fromUtf8(ui::Running);
    case Download::State::Completed:
        return QString::fromUtf8(ui::Completed);
    case Download::State::Failed:
        return QString::fromUtf8(ui::FailedBecause) + download.failureReason();
    case Download::State::Cancelled:
        return QString::fromUtf8(ui::Cancelled);
    }
    // Reached only for a value outside the enum, which then shows an empty state.
    return {};
}

} // namespace

// Below 1024 the count is shown in whole bytes. Otherwise it is divided by 1024 until it drops
// under 1024 or reaches TB, and printed with one decimal. For example, 1572864 becomes 1536 KB,
// then 1.5, giving "1.5 MB". Sizes past 1024 TB stay in TB.
QString formatByteCount(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char *const Units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(Units[unit]));
}

DownloadRow DownloadRow::of(const Download &download) {
    DownloadRow row;
    // The server's name once known, before it the caller's.
    row.name = download.fileName().isEmpty() ? download.label() : download.fileName();
    row.state = stateText(download);
    row.note = download.note();
    if (download.state() == Download::State::Completed) {
        row.quality = download.quality();
        row.warning = download.qualityWarning();
    } else if (download.state() == Download::State::Failed) {
        // What a refused file was, such as a trial clip.
        row.quality = download.quality();
    }

    const qint64 received = download.receivedBytes();
    const qint64 total = download.totalBytes();
    const bool running = download.isUnfinished();
    // A finished download is shown full whatever its counts say. Otherwise the progress is
    // received × 1000 / total, clamped to 0..1000, so a count past an outdated total shows full
    // rather than over. For example, 250 of 1000 bytes gives 250. With no known total, the bar is
    // busy only while the download actually runs.
    if (download.state() == Download::State::Completed)
        row.progress = ProgressMaximum;
    else if (total > 0)
        row.progress =
            int(qBound(qint64(0), received * ProgressMaximum / total, qint64(ProgressMaximum)));
    else
        row.progressBusy = running && !download.isQueued();
    // A negative total shows the unknown-size text. A total of 0 still prints as "0 B".
    row.size = formatByteCount(received) + QStringLiteral(" / ") +
               (total >= 0 ? formatByteCount(total) : QString::fromUtf8(ui::UnknownSize));
    // The speed is shown only while bytes can actually be flowing. Queued, paused, reconnecting or
    // checking lines leave it empty.
    const bool moving = running && !download.isQueued() && !download.isPaused() &&
                        !download.isReconnecting() && !download.isChecking();
    if (moving)
        row.speed = formatByteCount(download.bytesPerSecond()) + QStringLiteral("/s");

    // A saved song's spectrum takes the place of "取消", which has nothing left to do.
    row.shown[Spectrum] = row.enabled[Spectrum] =
        download.state() == Download::State::Completed && download.sound().hasSpectrum();
    // Cancel takes every place Spectrum does not, and is enabled only while unfinished. A finished
    // line without a spectrum therefore shows it greyed.
    row.shown[Cancel] = !row.shown[Spectrum];
    row.enabled[Cancel] = running;
    // One of the two at a time: "暂停"/"继续" while running, "重试" once failed.
    row.shown[Pause] = running && !download.isQueued() && !download.isChecking();
    // Pause can only be pressed while the engine's request exists to pause or resume.
    row.enabled[Pause] = download.request() != nullptr;
    row.pauseText =
        QString::fromUtf8(download.isPaused() ? ui::ContinueDownload : ui::PauseDownload);
    row.shown[Retry] = row.enabled[Retry] = download.canRetry();
    row.shown[OpenFolder] = row.enabled[OpenFolder] = true;
    return row;
}

QString buttonText(const DownloadRow &row, DownloadRow::Button button) {
    switch (button) {
    case DownloadRow::Cancel:
        return QString::fromUtf8(ui::CancelDownload);
    case DownloadRow::Pause:
        return row.pauseText;
    case DownloadRow::Retry:
        return QString::fromUtf8(ui::RetryDownload);
    case DownloadRow::OpenFolder:
        return QString::fromUtf8(ui::OpenFolder);
    case DownloadRow::Open:
        return QString::fromUtf8(ui::OpenFile);
    case DownloadRow::ShowInFolder:
        return QString::fromUtf8(ui::ShowInFolder);
    case DownloadRow::Remove:
        return QString::fromUtf8(ui::RemoveFromList);
    case DownloadRow::DeleteFile:
        return QString::fromUtf8(ui::DeleteSavedFile);
    case DownloadRow::Spectrum:
        return QString::fromUtf8(ui::ShowSpectrum);
    }
    return {};
}

void press(Download *download, DownloadRow::Button button) {
    // Pause toggles on the download's current state, so the same button both pauses and continues.
    switch (button) {
    case DownloadRow::Cancel:
        download->cancel();
        break;
    case DownloadRow::Pause:
        if (download->isPaused())
            download->resume();
        else
            download->pause();
        break;
    case DownloadRow::Retry:
        download->retry();
        break;
    case DownloadRow::OpenFolder:
        QDesktopServices::openUrl(QUrl::fromLocalFile(download->folder()));
        break;
    default: // the buttons of earlier downloads' lines
        break;
    }
}

} // namespace quavrel
