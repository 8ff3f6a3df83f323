// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/tagnumberpair.h"
#include "strings/blanktext.h"

#include <QString>
#include <QUrl>

#include <type_traits>

namespace quavrel {

// What a music library knows a song by. Blank text (see isBlankText: empty, "...", a lone
// U+200B) and zero numbers are unknown.
struct SongTags {
    QString title;
    QString artist;
    QString album;
    QString albumArtist;
    int track = 0;
    int year = 0;
    // Where a page says the front cover is; a file's own tags never give one.
    QUrl coverAddress;
    // How many tracks the song's disc holds; which disc it is, and how many the album has.
    int trackTotal = 0;
    int disc = 0;
    int discTotal = 0;

    bool operator==(const SongTags &) const = default;
};

// `tags` with every unknown field taken from `fallback` where it knows it; known ones stay as
// they are. A track or disc total goes with its number (see completedTagPair): never beside
// a number of another.
inline SongTags filledFrom(SongTags tags, const SongTags &fallback) {
    const auto fill = [](auto &field, const auto &other) {
        using Field = std::remove_reference_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, QString>) {
            if (isBlankText(field) && !isBlankText(other))
                field = other;
        } else if (field == Field{}) {
            field = other;
        }
    };
    fill(tags.title, fallback.title);
    fill(tags.artist, fallback.artist);
    fill(tags.album, fallback.album);
    fill(tags.albumArtist, fallback.albumArtist);
    const TagNumberPair track =
        completedTagPair({tags.track, tags.trackTotal}, {fallback.track, fallback.trackTotal});
    tags.track = track.number;
    tags.trackTotal = track.total;
    const TagNumberPair disc =
        completedTagPair({tags.disc, tags.discTotal}, {fallback.disc, fallback.discTotal});
    tags.disc = disc.number;
    tags.discTotal = disc.total;
    fill(tags.year, fallback.year);
    fill(tags.coverAddress, fallback.coverAddress);
    return tags;
}

} // namespace quavrel
