// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/pagelinks.h"
#include "platform/textprimitives/textprimitives.h"
#include "song/songid.h"

#include <QList>
#include <QString>

namespace quavrel {

// A song as a list of songs shows it.
struct SongLink {
    Text id;
    QString title;
};

// The longest title kept, in characters.
inline constexpr int SongTitleLimit = 80;

// The songs the links point to, one per song page's path (links that differ only in query or
// fragment are one song), in the links' order; each titled by its first link's text
// (trimmed and cut short), or by its id where the text is empty.
QList<SongLink> songLinks(const QList<PageLink> &links, const Text &songPagePrefix);

} // namespace quavrel
