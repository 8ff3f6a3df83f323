// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/openedtagfile.h"

#include "audio/apetarget.h"
#include "audio/id3v2target.h"
#include "audio/movingfilestream.h"
#include "audio/mp4target.h"
#include "audio/xiphtarget.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace quavrel {

namespace {

// A picture typed Other counts as a front cover as well, so a file whose only picture has no
// stated role is not given a second one.
bool isFrontCover(TagLib::FLAC::Picture::Type type) {
    return type == TagLib::FLAC::Picture::FrontCover || type == TagLib::FLAC::Picture::Other;
}

// Returns true at the first picture that isFrontCover accepts; an empty list gives false.
bool hasCover(const TagLib::List<TagLib::FLAC::Picture *> &pictures) {
    for (const TagLib::FLAC::Picture *picture : pictures)
        if (isFrontCover(picture->type()))
            return true;
    return false;
}

// The tag is null when the file has none, because callers fetch it with create set to false. Only
// APIC frames are looked at, and the dynamic_cast skips any frame in that list that is not an
// AttachedPictureFrame.
bool hasCover(const TagLib::ID3v2::Tag *tag) {
    if (!tag)
        return false;
    const auto &frames = tag->frameListMap();
    const auto it = frames.find("APIC");
    if (it == frames.end())
        return false;
    for (const TagLib::ID3v2::Frame *frame : it->second) {
        using Picture = TagLib::ID3v2::AttachedPictureFrame;
        const auto *picture = dynamic_cast<const Picture *>(frame);
        if (picture &&
            (picture->type() == Picture::FrontCover || picture->type() == Picture::Other))
            return true;
    }
    return false;
}

// Only the front-cover item counts; an APE tag holding other picture items still reads as having
// no cover.
bool hasCover(const TagLib::APE::Tag *tag) {
    return tag && tag->itemListMap().contains("COVER ART (FRONT)");
}

// A Xiph comment may carry a cover either as a FLAC picture block or as a COVERART field, so both
// are checked.
bool hasCover(TagLib::Ogg::XiphComment *comment) {
    return comment && (hasCover(comment->pictureList()) || comment->contains("COVERART"));
}

// TagLib takes the length as unsigned int, so the size is narrowed; write() only passes covers of
// at most MaxCoverBytes.
TagLib::ByteVector toByteVector(const QByteArray &bytes) {
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

// The picture is handed to an addPicture call, which takes ownership of it. The colour depth
// counts 8 bits per JPEG component: three components give 24. A colour count of 0 marks an image
// without a palette.
TagLib::FLAC::Picture *flacPicture(const QByteArray &jpeg, const JpegSize &size) {
    auto *picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/jpeg");
    picture->setWidth(size.width);
    picture->setHeight(size.height);
    picture->setColorDepth(8 * size.components);
    picture->setNumColors(0);
    picture->setData(toByteVector(jpeg));
    return picture;
}

// `tag` must not be null: callers pass a tag fetched with create set to true, or WAV's ID3v2Tag().
// The tag takes ownership of the frame. UTF-8 text is allowed in ID3v2.4, the version saveTags
// writes.
void addId3v2Cover(TagLib::ID3v2::Tag *tag, const QByteArray &jpeg) {
    using Picture = TagLib::ID3v2::AttachedPictureFrame;
    auto *frame = new Picture;
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType("image/jpeg");
    frame->setType(Picture::FrontCover);
    frame->setPicture(toByteVector(jpeg));
    tag->addFrame(frame);
}

} // namespace

// The result is never null, but `file` stays null when the stream failed to open, or when writing
// was asked for and the stream is read-only. Every constructor gets false for reading audio
// properties, so only the tags are parsed.
std::unique_ptr<OpenedTagFile> openTagFile(int fd, TagKind kind, bool forWriting) {
    auto opened = std::make_unique<OpenedTagFile>();
    opened->kind = kind;
    opened->stream = std::make_unique<MovingFileStream>(fd, !forWriting);
    if (!opened->stream->isOpen() || (forWriting && opened->stream->readOnly()))
        return opened;
    TagLib::IOStream *stream = opened->stream.get();
    auto *frames = TagLib::ID3v2::FrameFactory::instance();
    switch (kind) {
    case TagKind::None:
        break;
    case TagKind::Mpeg:
        opened->file = std::make_unique<TagLib::MPEG::File>(stream, frames, false);
        break;
    case TagKind::Flac:
        opened->file = std::make_unique<TagLib::FLAC::File>(stream, frames, false);
        break;
    case TagKind::Mp4:
        opened->file = std::make_unique<TagLib::MP4::File>(stream, false);
        break;
    case TagKind::Vorbis:
        opened->file = std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
        break;
    case TagKind::Opus:
        opened->file = std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
        break;
    case TagKind::Wav:
        opened->file = std::make_unique<TagLib::RIFF::WAV::File>(stream, false);
        break;
    case TagKind::Ape:
        opened->file = std::make_unique<TagLib::APE::File>(stream, false);
        break;
    }
    return opened;
}

// Tags are fetched with create set to false, so nothing is made, and null ones are skipped. Their
// order is the order of preference, because ownValue takes the first non-blank value. For MPEG
// that is ID3v2, then APE, then ID3v1; for FLAC it is Xiph, then ID3v2, then ID3v1.
std::vector<TagLib::Tag *> ownTags(const OpenedTagFile &opened) {
    std::vector<TagLib::Tag *> tags;
    const auto add = [&tags](TagLib::Tag *tag) {
        if (tag)
            tags.push_back(tag);
    };
    switch (opened.kind) {
    case TagKind::None:
        break;
    case TagKind::Mpeg: {
        auto *mpeg = opened.as<TagLib::MPEG::File>();
        add(mpeg->ID3v2Tag(false));
        add(mpeg->APETag(false));
        add(mpeg->ID3v1Tag(false));
        break;
    }
    case TagKind::Flac: {
        auto *flac = opened.as<TagLib::FLAC::File>();
        add(flac->xiphComment(false));
        add(flac->ID3v2Tag(false));
        add(flac->ID3v1Tag(false));
        break;
    }
    case TagKind::Mp4:
    case TagKind::Vorbis:
    case TagKind::Opus:
        add(opened.file->tag());
        break;
    case TagKind::Wav: {
        auto *wav = opened.as<TagLib::RIFF::WAV::File>();
        add(wav->ID3v2Tag());
        add(wav->InfoTag());
        break;
    }
    case TagKind::Ape: {
        auto *ape = opened.as<TagLib::APE::File>();
        add(ape->APETag(false));
        add(ape->ID3v1Tag(false));
        break;
    }
    }
    return tags;
}

// The function dispatches on the tag's dynamic type. ID3v1, RIFF INFO and any other type fall
// through to an empty string.
QString rawFieldOf(TagLib::Tag *tag, TagField field) {
    if (auto *id3v2 = dynamic_cast<TagLib::ID3v2::Tag *>(tag))
        return Id3v2Target(id3v2).raw(field);
    if (auto *xiph = dynamic_cast<TagLib::Ogg::XiphComment *>(tag))
        return XiphTarget(xiph).raw(field);
    if (auto *mp4 = dynamic_cast<TagLib::MP4::Tag *>(tag))
        return Mp4Target(mp4).raw(field);
    if (auto *ape = dynamic_cast<TagLib::APE::Tag *>(tag))
        return ApeTarget(ape).raw(field);
    return {};
}

// MPEG's ID3v1 tag is not checked, since it cannot hold pictures. For FLAC, the file's own picture
// blocks are checked first, then its Xiph comment, then any ID3v2 tag.
bool holdsFrontCover(const OpenedTagFile &opened) {
    switch (opened.kind) {
    case TagKind::None:
        return false;
    case TagKind::Mpeg: {
        auto *mpeg = opened.as<TagLib::MPEG::File>();
        return hasCover(mpeg->ID3v2Tag(false)) || hasCover(mpeg->APETag(false));
    }
    case TagKind::Flac: {
        auto *flac = opened.as<TagLib::FLAC::File>();
        return hasCover(flac->pictureList()) || hasCover(flac->xiphComment(false)) ||
               hasCover(flac->ID3v2Tag(false));
    }
    case TagKind::Mp4: {
        const auto *tag = opened.as<TagLib::MP4::File>()->tag();
        // A covr item holding an empty list counts as no cover.
        return tag->contains("covr") && !tag->item("covr").toCoverArtList().isEmpty();
    }
    case TagKind::Vorbis:
        return hasCover(opened.as<TagLib::Ogg::Vorbis::File>()->tag());
    case TagKind::Opus:
        return hasCover(opened.as<TagLib::Ogg::Opus::File>()->tag());
    case TagKind::Wav:
        return hasCover(opened.as<TagLib::RIFF::WAV::File>()->ID3v2Tag());
    case TagKind::Ape:
        return hasCover(opened.as<TagLib::APE::File>()->APETag(false));
    }
    return false;
}

// Passing create as true makes the tag when the file lacks one, so every later set lands in the
// tag that saveTags writes. This is ID3v2 for MPEG and WAV, the Xiph comment for FLAC, Vorbis and
// Opus, and the APE tag for APE. TagKind::None gives a null target, so callers must rule it out
// first.
std::unique_ptr<TagTarget> tagTargetOf(const OpenedTagFile &opened) {
    switch (opened.kind) {
    case TagKind::None:
        return {};
    case TagKind::Mpeg:
        return std::make_unique<Id3v2Target>(opened.as<TagLib::MPEG::File>()->ID3v2Tag(true));
    case TagKind::Flac:
        return std::make_unique<XiphTarget>(opened.as<TagLib::FLAC::File>()->xiphComment(true));
    case TagKind::Mp4:
        return std::make_unique<Mp4Target>(opened.as<TagLib::MP4::File>()->tag());
    case TagKind::Vorbis:
        return std::make_unique<XiphTarget>(opened.as<TagLib::Ogg::Vorbis::File>()->tag());
    case TagKind::Opus:
        return std::make_unique<XiphTarget>(opened.as<TagLib::Ogg::Opus::File>()->tag());
    case TagKind::Wav:
        return std::make_unique<Id3v2Target>(opened.as<TagLib::RIFF::WAV::File>()->ID3v2Tag());
    case TagKind::Ape:
        return std::make_unique<ApeTarget>(opened.as<TagLib::APE::File>()->APETag(true));
    }
    return {};
}

// APE gets no cover. For FLAC the picture becomes one of the file's own picture blocks rather than
// a part of its Xiph comment.
void addFrontCover(const OpenedTagFile &opened, const QByteArray &jpeg, const JpegSize &size) {
    switch (opened.kind) {
    case TagKind::None:
    case TagKind::Ape:
        break;
    case TagKind::Mpeg:
        addId3v2Cover(opened.as<TagLib::MPEG::File>()->ID3v2Tag(true), jpeg);
        break;
    case TagKind::Wav:
        addId3v2Cover(opened.as<TagLib::RIFF::WAV::File>()->ID3v2Tag(), jpeg);
        break;
    case TagKind::Flac:
        opened.as<TagLib::FLAC::File>()->addPicture(flacPicture(jpeg, size));
        break;
    case TagKind::Vorbis:
        opened.as<TagLib::Ogg::Vorbis::File>()->tag()->addPicture(flacPicture(jpeg, size));
        break;
    case TagKind::Opus:
        opened.as<TagLib::Ogg::Opus::File>()->tag()->addPicture(flacPicture(jpeg, size));
        break;
    case TagKind::Mp4: {
        TagLib::MP4::Tag *tag = opened.as<TagLib::MP4::File>()->tag();
        // setItem replaces the whole covr item, so any covers already there are read first and the
        // new one is appended after them.
        TagLib::MP4::CoverArtList covers;
        if (tag->contains("covr"))
            covers = tag->item("covr").toCoverArtList();
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, toByteVector(jpeg)));
        tag->setItem("covr", TagLib::MP4::Item(covers));
        break;
    }
    }
}

// TagKind::None gives false. The other kinds save through TagLib's own defaults.
bool saveTags(const OpenedTagFile &opened) {
    switch (opened.kind) {
    case TagKind::None:
        return false;
    case TagKind::Mpeg:
        // Only the ID3v2 tag is written; an ID3v1 or APE tag the file has stays as it is.
        return opened.as<TagLib::MPEG::File>()->save(TagLib::MPEG::File::ID3v2,
                                                     TagLib::File::StripNone, TagLib::ID3v2::v4,
                                                     TagLib::File::DoNotDuplicate);
    case TagKind::Wav:
        // Only ID3v2 is named here, so the RIFF INFO chunk is neither written nor removed.
        return opened.as<TagLib::RIFF::WAV::File>()->save(
            TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4);
    case TagKind::Flac:
    case TagKind::Mp4:
    case TagKind::Vorbis:
    case TagKind::Opus:
    case TagKind::Ape:
        return opened.file->save();
    }
    return false;
}

} // namespace quavrel
