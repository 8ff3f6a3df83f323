// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/tagtarget.h"

#include <taglib/apetag.h>

namespace quavrel {

// APEv2 items (Title, Artist, Album, "Album Artist", Track, Disc, Year, Lyrics).
class ApeTarget : public TagTarget {
public:
    explicit ApeTarget(TagLib::APE::Tag *tag)
        : m_tag(tag) {}

    QString raw(TagField field) const override;
    void set(TagField field, const QString &value) override;

private:
    TagLib::APE::Tag *m_tag;
};

} // namespace quavrel
