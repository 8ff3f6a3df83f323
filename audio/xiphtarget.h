// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/tagtarget.h"

#include <taglib/xiphcomment.h>

namespace quavrel {

// Vorbis comments (TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER, DATE, LYRICS) for FLAC,
// Vorbis and Opus; "ALBUM ARTIST" is read as the album artist too.
class XiphTarget : public TagTarget {
public:
    explicit XiphTarget(TagLib::Ogg::XiphComment *tag)
        : m_tag(tag) {}

    QString raw(TagField field) const override;
    void set(TagField field, const QString &value) override;

private:
    TagLib::Ogg::XiphComment *m_tag;
};

} // namespace quavrel
