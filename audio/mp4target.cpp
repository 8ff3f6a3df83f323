// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/mp4target.h"

namespace quavrel {

namespace {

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
    case TagField::Year:
        return "\251day";
    case TagField::Lyrics:
        return "\251lyr";
    }
    return "";
}

} // namespace

QString Mp4Target::raw(TagField field) const {
    if (!m_tag->contains(key(field)))
        return {};
    const TagLib::MP4::Item item = m_tag->item(key(field));
    if (field == TagField::Track)
        return tagNumber(item.toIntPair().first);
    return fromTagLib(item.toStringList().toString());
}

void Mp4Target::set(TagField field, const QString &value) {
    if (field == TagField::Track)
        m_tag->setItem(key(field), TagLib::MP4::Item(value.toInt(), 0));
    else
        m_tag->setItem(key(field), TagLib::MP4::Item(TagLib::StringList(toTagLib(value))));
}

} // namespace quavrel
