// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <taglib/tstring.h>

namespace quavrel {

// The fields a song's tags are completed with, as every tag format names them in its own way.
// Track and Disc are a number with its total, as text in the form of tagNumberPairText ("5/12",
// "5", "/12" for a total alone), however the format holds them (ID3v2 TRCK/TPOS and APEv2
// Track/Disc as that text, Vorbis TRACKNUMBER/TRACKTOTAL and DISCNUMBER/DISCTOTAL, MP4 trkn
// and disk pairs). Lyrics (unsynchronised: ID3v2 USLT, Vorbis LYRICS, MP4 ©lyr, APEv2 Lyrics)
// are filled on their own, not with the fields of TagFields.
enum class TagField { Title, Artist, Album, AlbumArtist, Track, Disc, Year, Lyrics };
inline constexpr TagField TagFields[] = {TagField::Title,       TagField::Artist, TagField::Album,
                                         TagField::AlbumArtist, TagField::Track,  TagField::Disc,
                                         TagField::Year};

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
