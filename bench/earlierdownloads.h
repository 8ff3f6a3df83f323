// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/downloadlibrary.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QString>

namespace quavrel::bench {

// A made-up word of two to five syllables, for titles, artists and albums.
inline QString word(QRandomGenerator &random) {
    static const char *const syllables[] = {"la", "ab", "mi", "so", "do", "re", "ka", "zu",
                                            "ne", "to", "ri", "ya", "bo", "ci", "fe", "gu"};
    QString text;
    const int count = 2 + int(random.bounded(4));
    for (int i = 0; i < count; ++i)
        text += QLatin1String(syllables[random.bounded(16)]);
    return text;
}

// A library in `folder` holding `rows` finished downloads of made-up songs, whose files are
// nowhere; false when it cannot be made.
inline bool fillLibrary(const QString &folder, int rows) {
    DownloadLibrary library;
    if (!library.open(folder).available)
        return false;
    QRandomGenerator random(11);
    for (int i = 0; i < rows; ++i) {
        DownloadRecord record;
        record.songId = QStringLiteral("old%1").arg(i);
        record.title = word(random) + u' ' + word(random);
        record.artist = word(random);
        record.album = word(random) + u' ' + word(random);
        record.rateAsked = QStringLiteral("320");
        record.filePath = QStringLiteral("/nowhere/%1.mp3").arg(i);
        record.started = record.ended = QDateTime::currentDateTimeUtc();
        record.state = DownloadRecord::State::Completed;
        if (!library.add(record))
            return false;
    }
    return true;
}

// Adds to the library in `folder` one album batch of `songs` songs that a run left waiting,
// on pages of the music site `songPage` starts; false when it cannot be made.
inline bool fillQueue(const QString &folder, int songs, const QString &songPage) {
    DownloadLibrary library;
    if (!library.open(folder).available)
        return false;
    QRandomGenerator random(13);
    QList<QueuedSong> batch;
    for (int i = 0; i < songs; ++i) {
        QueuedSong song;
        song.batch = 1;
        song.place = i + 1;
        song.songId = QStringLiteral("left%1").arg(i);
        song.pageAddress = songPage + song.songId;
        song.linkTitle = word(random) + u' ' + word(random);
        song.rates = {QStringLiteral("flac"), QStringLiteral("320"), QStringLiteral("236"),
                      QStringLiteral("128")};
        batch.append(song);
    }
    library.queue().addBatch(batch);
    return library.queue().unfinishedCount() == songs;
}

} // namespace quavrel::bench
