#pragma once

#include "platform/pagelinks.h"
#include "platform/textprimitives/textprimitives.h"

#include <QList>
#include <QString>

#include <optional>

namespace quavrel {

// The song id that `address` names: the address with "/" appended holds `songPagePrefix`
// (letters folded), and the id is what follows the prefix up to the next "/". None when
// the address is no song page's.
std::optional<Text> songIdOf(const Text &address, const Text &songPagePrefix);

// A song as a list of songs shows it.
struct SongLink {
    Text id;
    QString title;
};

// The longest title kept, in characters.
inline constexpr int SongTitleLimit = 80;

// The songs the links point to, one per id, in the links' order; each titled by its first
// link's text (trimmed and cut short), or by its id where the text is empty.
QList<SongLink> songLinks(const QList<PageLink> &links, const Text &songPagePrefix);

} // namespace quavrel
