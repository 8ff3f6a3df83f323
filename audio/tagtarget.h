// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <taglib/tstring.h>

namespace quavrel {

// The fields a song's tags are completed with, as every tag format names them in its own way.
// Lyrics (unsynchronised: ID3v2 USLT, Vorbis LYRICS, MP4 ©lyr, APEv2 Lyrics) are filled on their
// own, not with the fields of TagFields.
enum class TagField { Title, Artist, Album, AlbumArtist, Track, Year, Lyrics };
inline constexpr TagField TagFields[] = {TagField::Title,       TagField::Artist, TagField::Album,
                                         TagField::AlbumArtist, TagField::Track,  TagField::Year};

// The tag a file's missing fields are written to: its raw fields by name. One subclass per
// tag format (id3v2target.h, xiphtarget.h, mp4target.h, apetarget.h); each works on a tag the
// file owns and outlives it.
class TagTarget {
public:
    virtual ~TagTarget() = default;
    // What the tag holds for `field`, as it holds it; empty when it holds nothing.
    virtual QString raw(TagField field) const = 0;
    virtual void set(TagField field, const QString &value) = 0;
};

TagLib::String toTagLib(const QString &text);
QString fromTagLib(const TagLib::String &text);
// A number as a tag holds it; empty for 0 and below (unknown).
QString tagNumber(int value);

} // namespace quavrel
