// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/songfacts.h"
#include "audio/songtags.h"
#include "page/pagemetadata.h"

namespace quavrel {

// What the page a song was saved from says of it: its tags, and its length and place on an
// album (see songOnPage).
struct SongPage {
    SongTags tags;
    SongOnPage onPage;
};

// What the page a song was saved from says of it: a song page of its song; a page listing
// songs of the album and the song's entry in its track list, else the link's title. Reads
// the whole report: not for the window thread.
SongPage songPage(const SongFacts &facts);
// The same from the page's report read already.
SongPage songPage(const SongFacts &facts, const PageMetadata &page);

// Its tags alone.
inline SongTags songPageTags(const SongFacts &facts) {
    return songPage(facts).tags;
}

} // namespace quavrel
