// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/id3v2target.h"

#include <taglib/textidentificationframe.h>

namespace quavrel {

namespace {

TagLib::ByteVector frameId(TagField field) {
    switch (field) {
    case TagField::Title:
        return "TIT2";
    case TagField::Artist:
        return "TPE1";
    case TagField::Album:
        return "TALB";
    case TagField::AlbumArtist:
        return "TPE2";
    case TagField::Track:
        return "TRCK";
    case TagField::Year:
        return "TDRC";
    }
    return {};
}

} // namespace

QString Id3v2Target::raw(TagField field) const {
    const auto &frames = m_tag->frameListMap();
    const auto it = frames.find(frameId(field));
    if (it == frames.end() || it->second.isEmpty())
        return {};
    return fromTagLib(it->second.front()->toString());
}

void Id3v2Target::set(TagField field, const QString &value) {
    const TagLib::ByteVector id = frameId(field);
    m_tag->removeFrames(id);
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(toTagLib(value));
    m_tag->addFrame(frame);
}

} // namespace quavrel
