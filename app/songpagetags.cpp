// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/songpagetags.h"

namespace quavrel {

SongTags songPageTags(const SongFacts &facts) {
    return songPageTags(facts, readPageMetadata(facts.page->bytes()));
}

SongTags songPageTags(const SongFacts &facts, const PageMetadata &page) {
    if (!facts.listed)
        return songTagsFor(page);
    SongTags tags = songTagsFor(page, facts.songPage, facts.linkTitle);
    if (tags.title.isEmpty())
        tags.title = cleanPageText(facts.linkTitle);
    // An album's song by no one else is its album artist's.
    if (tags.artist.isEmpty())
        tags.artist = tags.albumArtist;
    return tags;
}

} // namespace quavrel
