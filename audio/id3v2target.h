// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/tagtarget.h"

#include <taglib/id3v2tag.h>

namespace quavrel {

// ID3v2 frames (TIT2, TPE1, TALB, TPE2, TRCK, TPOS, TDRC), written as UTF-8 text frames, and the
// lyrics as USLT (SYLT counts as lyrics when read); for MP3 and WAV.
class Id3v2Target : public TagTarget {
public:
    explicit Id3v2Target(TagLib::ID3v2::Tag *tag)
        : m_tag(tag) {}

    QString raw(TagField field) const override;
    void set(TagField field, const QString &value) override;

private:
    TagLib::ID3v2::Tag *m_tag;
};

} // namespace quavrel
