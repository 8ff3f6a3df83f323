// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/apetarget.h"

namespace quavrel {

namespace {

// As APEv2 names them; TagLib looks them up in capitals.
const char *key(TagField field) {
    // Maps each field to its APEv2 item name, used both to read and to write.
    switch (field) {
    case TagField::Title:
        return "Title";
    case TagField::Artist:
        return "Artist";
    case TagField::Album:
        return "Album";
    case TagField::AlbumArtist:
        return "Album Artist";
    case TagField::Track:
        return "Track";
    case TagField::Disc:
        return "Disc";
    case TagField::Year:
        return "Year";
    case TagField::Lyrics:
        return "Lyrics";
    }
    // A value outside the enum gets the empty key.
    return "";
}

} // namespace

QString ApeTarget::raw(TagField field) const {
    const auto &items = m_tag->itemListMap();
    // The map is keyed in capitals, so "Album Artist" is looked up as "ALBUM ARTIST". A missing
    // item reads as an empty string.
    const auto it = items.find(TagLib::String(key(field)).upper());
    if (it == items.end())
        return {};
    return fromTagLib(it->second.toString());
}

void ApeTarget::set(TagField field, const QString &value) {
    // Passing true replaces any item already under the key instead of adding a second value beside
    // it.
    m_tag->addValue(key(field), toTagLib(value), true);
}

} // namespace quavrel
