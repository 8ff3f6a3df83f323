// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/songpagetags.h"

#include "audio/pagemetadata.h"

namespace quavrel {

SongTags songPageTags(const SongFacts &facts) {
    const PageMetadata page = readPageMetadata(facts.pageMetadata);
    if (!facts.listed)
        return songTagsFor(page);
    SongTags tags = songTagsFor(page, facts.songPage, facts.linkTitle);
    if (tags.title.isEmpty())
        tags.title = cleanPageText(facts.linkTitle);
    return tags;
}

} // namespace quavrel
