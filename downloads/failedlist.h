// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/failuregroup.h"
#include "library/downloadrecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace quavrel {

class Download;

// A song that failed, of this run (`download`) or an earlier one (`record`), as the
// downloads window groups, retries and exports it.
struct FailedSong {
    QString title;
    QString artist;
    QString album;
    QString page;
    QString reason;
    QDateTime time; // when it failed; invalid when not known
    FailureGroup group = FailureGroup::Other;
    QPointer<Download> download;
    std::optional<DownloadRecord> record;
};

// The failed list as UTF-8 CSV (RFC 4180, CR LF, a byte-order mark so that spreadsheets
// read it as UTF-8): a header line, then title, artist, album, page, reason and local time of
// each song. Every cell is quoted; one that a spreadsheet would take as a formula (starting
// with "=", "+", "-", "@", a tab or a CR) starts with "'", and NUL characters are dropped.
QByteArray failedListCsv(const QList<FailedSong> &songs);

// Writes `bytes` to `path` whole or not at all: never through a link, never in place of a
// folder, the old file kept until the new one is complete. On failure `why` says why.
bool writeFailedList(const QString &path, const QByteArray &bytes, QString *why);

} // namespace quavrel
