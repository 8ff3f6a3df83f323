// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/tagtarget.h"

#include <taglib/mp4tag.h>

namespace quavrel {

// MP4 atoms (©nam ©ART ©alb aART trkn disk ©day ©lyr).
class Mp4Target : public TagTarget {
public:
    explicit Mp4Target(TagLib::MP4::Tag *tag)
        : m_tag(tag) {}

    QString raw(TagField field) const override;
    void set(TagField field, const QString &value) override;

private:
    TagLib::MP4::Tag *m_tag;
};

} // namespace quavrel
