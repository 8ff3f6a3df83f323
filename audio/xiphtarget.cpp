// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/xiphtarget.h"

#include "audio/tagnumberpair.h"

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
    case TagField::Disc:
        return "DISCNUMBER";
    case TagField::Year:
        return "DATE";
    case TagField::Lyrics:
        return "LYRICS";
    }
    return "";
}

// Where a track's or disc's total goes, and the older name some taggers read and write.
const char *totalKey(TagField field) {
    return field == TagField::Track ? "TRACKTOTAL" : "DISCTOTAL";
}
const char *oldTotalKey(TagField field) {
    return field == TagField::Track ? "TOTALTRACKS" : "TOTALDISCS";
}

bool isPair(TagField field) {
    return field == TagField::Track || field == TagField::Disc;
}

} // namespace

QString XiphTarget::first(const char *name) const {
    if (!*name)
        return {};
    const auto &fields = m_tag->fieldListMap();
    const auto it = fields.find(name);
    return it != fields.end() && !it->second.isEmpty() ? fromTagLib(it->second.front()) : QString();
}

QString XiphTarget::raw(TagField field) const {
    QString value = first(key(field));
    if (value.trimmed().isEmpty() && field == TagField::AlbumArtist)
        value = first("ALBUM ARTIST");
    if (!isPair(field) || value.contains(u'/'))
        return value;
    // A total in a field of its own reads as "5/12" (or "/12" alone), as the other formats
    // hold it.
    QString total = first(totalKey(field)).trimmed();
    if (total.isEmpty())
        total = first(oldTotalKey(field)).trimmed();
    return total.isEmpty() ? value : value.trimmed() + u'/' + total;
}

void XiphTarget::set(TagField field, const QString &value) {
    if (!isPair(field)) {
        m_tag->addField(key(field), toTagLib(value), true);
        return;
    }
    const qsizetype slash = value.indexOf(u'/');
    const QString number = value.left(slash < 0 ? value.size() : slash).trimmed();
    const QString total = slash < 0 ? QString() : value.sliced(slash + 1).trimmed();
    // The number's own text ("05") stays when only a total is added.
    if (parseTagNumberPair(number) != parseTagNumberPair(first(key(field))))
        m_tag->addField(key(field), toTagLib(number), true);
    if (!total.isEmpty())
        m_tag->addField(totalKey(field), toTagLib(total), true);
}

} // namespace quavrel
