// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/historyrow.h"

#include "library/downloadrecord.h"
#include "strings/boundedtext.h"
#include "strings/uistrings.h"

#include <QUrl>

namespace quavrel {

namespace {

using State = DownloadRecord::State;

// Maps the stored state to the line's status text. A completed record whose file is no longer on
// disk reads as gone rather than completed. A failed one shows the kept reason after the failure
// prefix.
QString stateText(const DownloadRecord &record, bool fileThere) {
    switch (record.state) {
    case State::Running:
        return QString::fromUtf8(ui::Running);
    case State::Completed:
        return QString::fromUtf8(fileThere ? ui::Completed : ui::FileGone);
    case State::Failed:
        return QString::fromUtf8(ui::FailedBecause) + record.reason;
    case State::Cancelled:
        return QString::fromUtf8(ui::Cancelled);
    case State::Interrupted:
        return QString::fromUtf8(ui::Interrupted);
    }
    // Reached only when `state` holds a value outside the enumerators; the status is then left
    // empty.
    return {};
}

// The middle dot goes in only when both album and quality are present. When either is empty, the
// concatenation is just the other one, or empty when both are.
QString details(const DownloadRecord &record) {
    if (record.album.isEmpty() || record.qualityArrived.isEmpty())
        return record.album + record.qualityArrived;
    return record.album + QStringLiteral(" · ") + record.qualityArrived;
}

} // namespace

// Example: artist "A" and title "T" give "A - T"; a title alone gives "T". With no title,
// "/x/Song.mp3" gives "Song.mp3", and a path with no slash gives itself (lastIndexOf is -1, so mid
// starts at 0). A path ending in '/' or an empty path leaves an empty name, so the song id is
// shown.
QString historyName(const DownloadRecord &record) {
    if (!record.title.isEmpty())
        return record.artist.isEmpty() ? record.title
                                       : record.artist + QStringLiteral(" - ") + record.title;
    // The name alone, from the text: no disk access for it.
    const QString fileName = record.filePath.mid(record.filePath.lastIndexOf(u'/') + 1);
    return fileName.isEmpty() ? record.songId : fileName;
}

// A record with neither field is not a song here, which hides Open for it and, when failed or
// cancelled, Retry as well.
bool isSong(const DownloadRecord &record) {
    return !record.qualityArrived.isEmpty() || !record.rateAsked.isEmpty();
}

// A song id alone is enough. Otherwise the page address must parse strictly as an http or https
// URL with a host.
bool canRetry(const DownloadRecord &record) {
    if (!record.songId.isEmpty())
        return true;
    // One the library had to cut is not the address it was.
    if (record.pageAddress.size() >= MaxAddressLength)
        return false;
    const QUrl page(record.pageAddress, QUrl::StrictMode);
    const QString scheme = page.scheme();
    return page.isValid() && !page.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A row of an earlier run always has `earlier` set. Buttons are turned on per state below, and the
// rest keep whatever DownloadRow starts them with.
DownloadRow historyRow(const DownloadRecord &record, bool fileThere) {
    DownloadRow row;
    row.earlier = true;
    row.name = historyName(record);
    row.details = details(record);
    row.state = stateText(record, fileThere);
    // Running rows and rows without a valid end time show no time; the time is converted to local
    // time before formatting.
    if (record.state != State::Running && record.ended.isValid())
        row.when = record.ended.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // "Saved" needs both the completed state and the file on disk now. A size of zero or less is
    // left blank rather than shown as nothing.
    const bool saved = record.state == State::Completed && fileThere;
    if (saved && record.size > 0)
        row.size = formatByteCount(record.size);

    bool *shown = row.shown;
    switch (record.state) {
    case State::Running: // its run still has it: nothing to do here
        break;
    case State::Completed:
        // Show in folder and Delete file need the file to be there, and Open needs it to be a song
        // as well.
        shown[DownloadRow::Open] = saved && isSong(record);
        shown[DownloadRow::ShowInFolder] = shown[DownloadRow::DeleteFile] = saved;
        shown[DownloadRow::Remove] = true;
        // Drawn from the library's numbers: the file need not be there.
        shown[DownloadRow::Spectrum] = record.sound.hasSpectrum();
        break;
    case State::Interrupted:
        // An interrupted row offers Retry whenever canRetry allows, song or not; failed and
        // cancelled rows below also need isSong.
        shown[DownloadRow::Retry] = canRetry(record);
        shown[DownloadRow::Remove] = true;
        break;
    case State::Failed:
    case State::Cancelled:
        shown[DownloadRow::Retry] = isSong(record) && canRetry(record);
        shown[DownloadRow::Remove] = true;
        break;
    }
    // Every shown button is enabled, so a row's buttons are never visible yet greyed out.
    for (int i = 0; i < DownloadRow::ButtonCount; ++i)
        row.enabled[i] = row.shown[i];
    return row;
}

} // namespace quavrel
