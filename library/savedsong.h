// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/downloadrecord.h"
#include "song/songrates.h"

#include <QString>

#include <limits>

namespace quavrel {

// What is kept of a song's best Completed row where many are held at once (a hundred thousand
// songs saved): no more than the callers of savedSongs() use, and the row's rank.
struct SavedSongRow {
    qint64 rowid = 0;
    QString rateAsked;
    QString qualityArrived;
    QString filePath;
    qint64 size = 0;
    bool suspectedTranscode = false; // its sound says it was lossy before
    // The end, or the start when there is no end; the least when neither is known.
    qint64 time = std::numeric_limits<qint64>::min();

    static SavedSongRow of(const DownloadRecord &record) {
        const QDateTime &when = record.ended.isValid() ? record.ended : record.started;
        return {record.rowid, record.rateAsked, record.qualityArrived, record.filePath,
                record.size, record.sound.suspectedTranscode(),
                when.isValid() ? when.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min()};
    }
};

// How good a Completed row of a song is, the best being the greatest: the better rate asked
// (savedRateRank: a suspected transcode below lossless), then the later end (or start, when there is no end), then the later row.
struct SavedRank {
    qint64 rate = 0;
    qint64 time = std::numeric_limits<qint64>::min();
    qint64 rowid = 0;

    friend auto operator<=>(const SavedRank &, const SavedRank &) = default;

    static SavedRank of(QStringView rateAsked, bool suspectedTranscode, qint64 time,
                        qint64 rowid) {
        return {savedRateRank(rateAsked, suspectedTranscode), time, rowid};
    }
    static SavedRank of(const SavedSongRow &row) {
        return of(row.rateAsked, row.suspectedTranscode, row.time, row.rowid);
    }
    static SavedRank of(const DownloadRecord &record) { return of(SavedSongRow::of(record)); }
};

} // namespace quavrel
