// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/tagtarget.h"

#include <taglib/xiphcomment.h>

namespace quavrel {

// Vorbis comments (TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER and TRACKTOTAL, DISCNUMBER
// and DISCTOTAL, DATE, LYRICS) for FLAC, Vorbis and Opus; "ALBUM ARTIST" is read as the album
// artist too, TOTALTRACKS and TOTALDISCS as the totals, and a number written "5/12" as its
// number and total.
class XiphTarget : public TagTarget {
public:
    explicit XiphTarget(TagLib::Ogg::XiphComment *tag)
        : m_tag(tag) {}

    QString raw(TagField field) const override;
    void set(TagField field, const QString &value) override;

private:
    // The first value of the field `name`; empty when it has none.
    QString first(const char *name) const;

    TagLib::Ogg::XiphComment *m_tag;
};

} // namespace quavrel
