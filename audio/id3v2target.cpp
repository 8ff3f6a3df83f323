// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/id3v2target.h"

#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

namespace quavrel {

namespace {

// Gives the four-character ID3v2 frame id that both raw and set use for a field. A field outside
// the switch gets an empty id.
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
    case TagField::Disc:
        return "TPOS";
    case TagField::Year:
        return "TDRC";
    case TagField::Lyrics:
        return "USLT";
    }
    return {};
}

} // namespace

// Returns the text of only the first frame with the field's id, or empty when there is none.
QString Id3v2Target::raw(TagField field) const {
    const auto &frames = m_tag->frameListMap();
    // Time-synced lyrics (SYLT) are lyrics the file has too.
    if (field == TagField::Lyrics && !frames.contains("USLT")) {
        const auto synced = frames.find("SYLT");
        if (synced == frames.end())
            return {};
        QString text;
        // The lines of every SYLT frame are joined in order with no separator between them, and
        // their timestamps are dropped.
        for (const TagLib::ID3v2::Frame *frame : synced->second)
            if (const auto *lyrics =
                    dynamic_cast<const TagLib::ID3v2::SynchronizedLyricsFrame *>(frame))
                for (const auto &line : lyrics->synchedText())
                    text += fromTagLib(line.text);
        return text;
    }
    const auto it = frames.find(frameId(field));
    if (it == frames.end() || it->second.isEmpty())
        return {};
    return fromTagLib(it->second.front()->toString());
}

void Id3v2Target::set(TagField field, const QString &value) {
    const TagLib::ByteVector id = frameId(field);
    // Every frame of the id is removed first, so exactly one remains after the write. For lyrics
    // this removes USLT only, and any SYLT frame stays.
    m_tag->removeFrames(id);
    if (field == TagField::Lyrics) {
        auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        frame->setLanguage("XXX"); // ID3's "unknown": a page's language tag is not ISO 639-2
        frame->setText(toTagLib(value));
        m_tag->addFrame(frame);
        return;
    }
    // Track, disc and year go out as plain text frames too, so a value such as "3/12" is kept as
    // given.
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(toTagLib(value));
    m_tag->addFrame(frame);
}

} // namespace quavrel
