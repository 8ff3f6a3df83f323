// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/songpagetags.h"

namespace quavrel {

SongPage songPage(const SongFacts &facts) {
    return songPage(facts, readPageMetadata(facts.page->bytes()));
}

namespace {

// The tags carry the song's place on its album, for players to sort by.
SongPage placed(SongTags tags, const SongOnPage &onPage) {
    tags.trackTotal = onPage.trackTotal;
    tags.disc = onPage.disc;
    tags.discTotal = onPage.discTotal;
    return {tags, onPage};
}

} // namespace

SongPage songPage(const SongFacts &facts, const PageMetadata &page) {
    if (!facts.listed)
        return placed(songTagsFor(page), songOnPage(page));
    SongTags tags = songTagsFor(page, facts.songPage, facts.linkTitle);
    if (tags.title.isEmpty())
        tags.title = cleanPageText(facts.linkTitle);
    // An album's song by no one else is its album artist's.
    if (tags.artist.isEmpty())
        tags.artist = tags.albumArtist;
    return placed(tags, songOnPage(page, facts.songPage, facts.linkTitle));
}

} // namespace quavrel
