// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/xiphtarget.h"

namespace quavrel {

namespace {

const char *key(TagField field) {
    switch (field) {
    case TagField::Title:
        return "TITLE";
    case TagField::Artist:
        return "ARTIST";
    case TagField::Album:
        return "ALBUM";
    case TagField::AlbumArtist:
        return "ALBUMARTIST";
    case TagField::Track:
        return "TRACKNUMBER";
    case TagField::Year:
        return "DATE";
    case TagField::Lyrics:
        return "LYRICS";
    }
    return "";
}

} // namespace

QString XiphTarget::raw(TagField field) const {
    const auto &fields = m_tag->fieldListMap();
    for (const char *name : {key(field), field == TagField::AlbumArtist ? "ALBUM ARTIST" : ""}) {
        if (!*name)
            continue;
        const auto it = fields.find(name);
        if (it != fields.end() && !it->second.isEmpty())
            return fromTagLib(it->second.front());
    }
    return {};
}

void XiphTarget::set(TagField field, const QString &value) {
    m_tag->addField(key(field), toTagLib(value), true);
}

} // namespace quavrel
