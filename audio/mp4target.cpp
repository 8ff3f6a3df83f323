// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/mp4target.h"

#include "audio/tagnumberpair.h"

#include <algorithm>

namespace quavrel {

namespace {

// The atom names of the fields. A field outside the switch gets an empty key.
const char *key(TagField field) {
    switch (field) {
    case TagField::Title:
        return "\251nam";
    case TagField::Artist:
        return "\251ART";
    case TagField::Album:
        return "\251alb";
    case TagField::AlbumArtist:
        return "aART";
    case TagField::Track:
        return "trkn";
    case TagField::Disc:
        return "disk";
    case TagField::Year:
        return "\251day";
    case TagField::Lyrics:
        return "\251lyr";
    }
    return "";
}

} // namespace

QString Mp4Target::raw(TagField field) const {
    // contains() is checked first so that a missing atom reads as empty rather than as a default
    // item.
    if (!m_tag->contains(key(field)))
        return {};
    const TagLib::MP4::Item item = m_tag->item(key(field));
    if (field == TagField::Track || field == TagField::Disc) {
        const TagLib::MP4::Item::IntPair pair = item.toIntPair();
        // A missing number with a known total reads as its total alone: (0, 12) gives "/12", and
        // (0, 0) gives empty. A negative total is clamped to 0 before it is formatted.
        if (pair.first <= 0)
            return pair.second > 0 ? u'/' + QString::number(pair.second) : QString();
        return tagNumberPairText({pair.first, std::max(pair.second, 0)});
    }
    return fromTagLib(item.toStringList().toString());
}

void Mp4Target::set(TagField field, const QString &value) {
    if (field == TagField::Track || field == TagField::Disc) {
        // The atom holds 16-bit numbers; tags written here are bounded well within them.
        const TagNumberPair pair = parseTagNumberPair(value).value_or(TagNumberPair{});
        m_tag->setItem(key(field), TagLib::MP4::Item(pair.number, pair.total));
    } else
        m_tag->setItem(key(field), TagLib::MP4::Item(TagLib::StringList(toTagLib(value))));
}

} // namespace quavrel
