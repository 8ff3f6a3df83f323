// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/songpagetags.h"

namespace quavrel {

SongPage songPage(const SongFacts &facts) {
    return songPage(facts, readPageMetadata(facts.page->bytes()));
}

SongPage songPage(const SongFacts &facts, const PageMetadata &page) {
    if (!facts.listed)
        return {songTagsFor(page), songOnPage(page)};
    SongTags tags = songTagsFor(page, facts.songPage, facts.linkTitle);
    if (tags.title.isEmpty())
        tags.title = cleanPageText(facts.linkTitle);
    // An album's song by no one else is its album artist's.
    if (tags.artist.isEmpty())
        tags.artist = tags.albumArtist;
    return {tags, songOnPage(page, facts.songPage, facts.linkTitle)};
}

} // namespace quavrel
