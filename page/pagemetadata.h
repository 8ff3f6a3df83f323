// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "page/pagereportlimits.h"
#include "audio/songtags.h"
#include "lyrics/songlyrics.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace quavrel {

// One song of an album page's track list (or a playlist's), in the page's order.
struct PageTrack {
    QString title;
    QString artist;
    // The song's own page, http or https; empty when the page gives none.
    QUrl address;
    // The position the page gives it, else its place in the list, counted from 1.
    int position = 0;
    // Its length as the page gives it (see page/pagelength.h), and the disc it is on when the
    // page says; 0 where unknown.
    int lengthMs = 0;
    int disc = 0;

    bool operator==(const PageTrack &) const = default;
};

// What a song or album page says about itself in its standard metadata: schema.org JSON-LD
// first, then Open Graph, then its title (for the song's title only). Every text is clean
// (cleanPageText) and never a web address; every address is http or https.
struct PageMetadata {
    // The song the page is about: a MusicRecording that stands on its own (not one of an
    // album's tracks), or Open Graph of any og:type but music.album, or the page's title.
    SongTags song;
    // The album the page is, or the one it shows beside its song (a MusicAlbum, or Open Graph
    // with og:type music.album): only album, albumArtist, year and coverAddress are set.
    SongTags album;
    // The first MusicAlbum's track list, else the first MusicPlaylist's.
    QList<PageTrack> tracks;
    // The song's lyrics, from its MusicRecording (see readPageLyrics).
    SongLyrics lyrics;
    // The song's length as its recording or Open Graph gives it; 0 where unknown.
    int songLengthMs = 0;

    bool operator==(const PageMetadata &) const = default;
};

// Beside the limits the page's script keeps to as well (page/pagereportlimits.h):
// A JSON-LD text nested deeper than this, or holding more objects and arrays, is skipped
// before it is parsed: its parse stays shallow and small.
inline constexpr int PageJsonDepthLimit = 64;
inline constexpr int PageJsonContainerLimit = 50'000;
// The objects and arrays looked at in one JSON-LD text while looking for the song and album.
inline constexpr int PageJsonVisitLimit = 10'000;
// Tracks kept, and track-list entries looked at.
inline constexpr int PageTrackLimit = 2'000;
inline constexpr int PageTrackEntryLimit = 4'000;
// The longest text kept, in UTF-16 code units; a surrogate pair is never split.
inline constexpr int PageTextLimit = 256;
// Longer addresses are dropped.
inline constexpr int PageAddressLimit = 2'048;
// Track numbers and positions outside 1..PageTrackNumberMax are unknown, as are years
// outside PageYearMin..PageYearMax.
inline constexpr int PageTrackNumberMax = 9'999;
inline constexpr int PageYearMin = 1000;
inline constexpr int PageYearMax = 2999;

// `reportJson` is what the page's script hands over:
//   {"jsonld": ["<script text>", ...], "meta": [["og:title", "..."], ...],
//    "title": "<document.title>", "url": "<the page's address>"}
// Relative images and track addresses are resolved against "url" (when it is http or https).
// Anything malformed is left out; a malformed or over-large report gives an empty result.
// Never throws; time and memory grow at most linearly with the report, within the limits
// above. A report made to cost the most still takes a few hundred milliseconds (Qt's JSON
// parser, twice over), so keep it off the window thread. Safe to call from any thread.
PageMetadata readPageMetadata(const QByteArray &reportJson);

// The tags of the song a song page is about: its own fields, each unknown one taken from the
// album's (the album's artist standing in for the song's artist).
SongTags songTagsFor(const PageMetadata &page);

// The tags of one song of an album page: the album's fields, with the title, artist and
// position of the track whose address has the same host and path as `songAddress` (query,
// fragment, scheme and a trailing slash aside), else of the first whose title is `songTitle`
// (cleaned, case aside). The position counts as the track number only when the page names
// its album: a playlist's order is no track number. With no such track the title stays
// unknown: the caller has its own.
SongTags songTagsFor(const PageMetadata &page, const QUrl &songAddress,
                     const QString &songTitle = QString());

// What else a page says of one of its songs, 0 where it says nothing: its length, and when
// the page names its album, the song's disc, how many tracks that disc holds and, when the
// track list numbers the song's disc, how many discs it shows (the highest disc number).
struct SongOnPage {
    int lengthMs = 0;
    int disc = 0;
    int trackTotal = 0;
    int discTotal = 0;

    bool operator==(const SongOnPage &) const = default;
};

// Of the song a song page is about.
SongOnPage songOnPage(const PageMetadata &page);
// Of one song of an album page, found as songTagsFor finds it.
SongOnPage songOnPage(const PageMetadata &page, const QUrl &songAddress,
                      const QString &songTitle = QString());

// A text as PageMetadata keeps it: controls (C0, DEL, C1), format characters (the bidi
// controls, zero-width characters, soft hyphen, BOM, tags), lone surrogates and characters
// Qt's tables do not know removed; each run of white space (line breaks and tabs too) one
// space; none at either end; cut to PageTextLimit. Nothing else changes: "/", "..", "{title}"
// stay as they are. Cleaning a clean text changes nothing.
QString cleanPageText(QStringView text);

} // namespace quavrel
