// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/songtagger.h"

#include "audio/audiocheck.h"
#include "strings/boundedtext.h"

#include <QFile>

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
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quavrel {

namespace {

// A cover larger than this is no page's front cover; FLAC could not hold much more anyway.
constexpr qsizetype MaxCoverBytes = 8 * 1024 * 1024;

TagKind kindOf(const AudioCheck &audio) {
    return audio.isAudio ? audioFormatTagKind(audio.format) : TagKind::None;
}

TagLib::String toTagLib(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return TagLib::String(std::string(utf8.constData(), std::size_t(utf8.size())),
                          TagLib::String::UTF8);
}

QString fromTagLib(const TagLib::String &text) {
    const std::string utf8 = text.to8Bit(true);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

enum class Field { Title, Artist, Album, AlbumArtist, Track, Year };
constexpr Field Fields[] = {Field::Title,       Field::Artist, Field::Album,
                            Field::AlbumArtist, Field::Track,  Field::Year};

QString number(int value) {
    return value > 0 ? QString::number(value) : QString();
}

// A value as a tag would hold it; empty when unknown. A NUL would end or split it in
// most tags, so none is kept; everything else is stored as it is.
QString wantedValue(const SongTags &tags, Field field) {
    QString text;
    switch (field) {
    case Field::Title:
        text = tags.title;
        break;
    case Field::Artist:
        text = tags.artist;
        break;
    case Field::Album:
        text = tags.album;
        break;
    case Field::AlbumArtist:
        text = tags.albumArtist;
        break;
    case Field::Track:
        return number(tags.track);
    case Field::Year:
        return tags.year <= 9999 ? number(tags.year) : QString();
    }
    text.remove(QChar(u'\0'));
    return text.trimmed().isEmpty() ? QString() : text;
}

// The tag a file's missing fields are written to: its raw fields by name.
class Target {
public:
    virtual ~Target() = default;
    // What the tag holds for `field`, as it holds it; empty when it holds nothing.
    virtual QString raw(Field field) const = 0;
    virtual void set(Field field, const QString &value) = 0;
};

class Id3v2Target : public Target {
public:
    explicit Id3v2Target(TagLib::ID3v2::Tag *tag)
        : m_tag(tag) {}

    static TagLib::ByteVector frameId(Field field) {
        switch (field) {
        case Field::Title:
            return "TIT2";
        case Field::Artist:
            return "TPE1";
        case Field::Album:
            return "TALB";
        case Field::AlbumArtist:
            return "TPE2";
        case Field::Track:
            return "TRCK";
        case Field::Year:
            return "TDRC";
        }
        return {};
    }

    QString raw(Field field) const override {
        const auto &frames = m_tag->frameListMap();
        const auto it = frames.find(frameId(field));
        if (it == frames.end() || it->second.isEmpty())
            return {};
        return fromTagLib(it->second.front()->toString());
    }

    void set(Field field, const QString &value) override {
        const TagLib::ByteVector id = frameId(field);
        m_tag->removeFrames(id);
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        frame->setText(toTagLib(value));
        m_tag->addFrame(frame);
    }

private:
    TagLib::ID3v2::Tag *m_tag;
};

class XiphTarget : public Target {
public:
    explicit XiphTarget(TagLib::Ogg::XiphComment *comment)
        : m_comment(comment) {}

    static const char *key(Field field) {
        switch (field) {
        case Field::Title:
            return "TITLE";
        case Field::Artist:
            return "ARTIST";
        case Field::Album:
            return "ALBUM";
        case Field::AlbumArtist:
            return "ALBUMARTIST";
        case Field::Track:
            return "TRACKNUMBER";
        case Field::Year:
            return "DATE";
        }
        return "";
    }

    QString raw(Field field) const override {
        const auto &fields = m_comment->fieldListMap();
        for (const char *name : {key(field), field == Field::AlbumArtist ? "ALBUM ARTIST" : ""}) {
            if (!*name)
                continue;
            const auto it = fields.find(name);
            if (it != fields.end() && !it->second.isEmpty())
                return fromTagLib(it->second.front());
        }
        return {};
    }

    void set(Field field, const QString &value) override {
        m_comment->addField(key(field), toTagLib(value), true);
    }

private:
    TagLib::Ogg::XiphComment *m_comment;
};

class Mp4Target : public Target {
public:
    explicit Mp4Target(TagLib::MP4::Tag *tag)
        : m_tag(tag) {}

    static const char *key(Field field) {
        switch (field) {
        case Field::Title:
            return "\251nam";
        case Field::Artist:
            return "\251ART";
        case Field::Album:
            return "\251alb";
        case Field::AlbumArtist:
            return "aART";
        case Field::Track:
            return "trkn";
        case Field::Year:
            return "\251day";
        }
        return "";
    }

    QString raw(Field field) const override {
        if (!m_tag->contains(key(field)))
            return {};
        const TagLib::MP4::Item item = m_tag->item(key(field));
        if (field == Field::Track)
            return number(item.toIntPair().first);
        return fromTagLib(item.toStringList().toString());
    }

    void set(Field field, const QString &value) override {
        if (field == Field::Track)
            m_tag->setItem(key(field), TagLib::MP4::Item(value.toInt(), 0));
        else
            m_tag->setItem(key(field), TagLib::MP4::Item(TagLib::StringList(toTagLib(value))));
    }

private:
    TagLib::MP4::Tag *m_tag;
};

class ApeTarget : public Target {
public:
    explicit ApeTarget(TagLib::APE::Tag *tag)
        : m_tag(tag) {}

    // As APEv2 names them; TagLib looks them up in capitals.
    static const char *key(Field field) {
        switch (field) {
        case Field::Title:
            return "Title";
        case Field::Artist:
            return "Artist";
        case Field::Album:
            return "Album";
        case Field::AlbumArtist:
            return "Album Artist";
        case Field::Track:
            return "Track";
        case Field::Year:
            return "Year";
        }
        return "";
    }

    QString raw(Field field) const override {
        const auto &items = m_tag->itemListMap();
        const auto it = items.find(TagLib::String(key(field)).upper());
        if (it == items.end())
            return {};
        return fromTagLib(it->second.toString());
    }

    void set(Field field, const QString &value) override {
        m_tag->addValue(key(field), toTagLib(value), true);
    }

private:
    TagLib::APE::Tag *m_tag;
};

// TagLib makes room for a tag that has outgrown its place by moving the rest of the file in
// steps of a kilobyte; this moves it in steps of megabytes, from the end backwards, through
// a descriptor of its own. Everything else is FileStream's.
class MovingFileStream : public TagLib::FileStream {
public:
    // `fd` stays the caller's: the stream works on descriptors of its own.
    MovingFileStream(int fd, bool readOnly)
        : MovingFileStream(::fcntl(fd, F_DUPFD_CLOEXEC, 0), fd, readOnly) {}
    ~MovingFileStream() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void insert(const TagLib::ByteVector &data, unsigned long start,
                unsigned long replace) override {
        using Offset = long;
        const Offset grow = Offset(data.size()) - Offset(replace);
        if (grow <= 0 || m_fd < 0) {
            TagLib::FileStream::insert(data, start, replace);
            return;
        }
        // Seeking hands what the stream buffered to the file, and forgets what it read.
        seek(0, End);
        const Offset end = tell();
        const Offset from = Offset(start + replace);
        if (from > end) {
            TagLib::FileStream::insert(data, start, replace);
            return;
        }
        // The room is taken before a byte moves: a full disk leaves the file as it was,
        // never half moved.
        if (::posix_fallocate(m_fd, end, grow) != 0)
            throw std::runtime_error("no room on the disk for the tags");
        constexpr Offset Step = 4 * 1024 * 1024;
        std::vector<char> buffer(size_t(std::min(Step, std::max<Offset>(end - from, 1))));
        for (Offset at = end; at > from;) {
            const Offset size = std::min<Offset>(Step, at - from);
            at -= size;
            if (::pread(m_fd, buffer.data(), size_t(size), at) != ssize_t(size) ||
                ::pwrite(m_fd, buffer.data(), size_t(size), at + grow) != ssize_t(size))
                throw std::runtime_error("the file could not be moved to make room");
        }
        seek(start);
        writeBlock(data);
    }

private:
    MovingFileStream(int streamFd, int fd, bool readOnly)
        : TagLib::FileStream(streamFd, readOnly)
        , m_fd(readOnly ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
        // The stream closes its descriptor only once it has made a FILE of it.
        if (!isOpen() && streamFd >= 0)
            ::close(streamFd);
        // Descriptors of one file share where they stand, and some of TagLib's readers
        // start where the stream stands: from the start, as a file just opened would.
        if (isOpen())
            seek(0);
    }

    int m_fd;
};

// A file opened with the TagLib class its bytes call for. The file is closed before its
// stream.
struct Opened {
    TagKind kind = TagKind::None;
    std::unique_ptr<TagLib::FileStream> stream;
    std::unique_ptr<TagLib::File> file;

    bool valid() const { return file && file->isValid(); }
    template <typename T> T *as() const { return static_cast<T *>(file.get()); }
};

std::unique_ptr<Opened> open(int fd, TagKind kind, bool forWriting) {
    auto opened = std::make_unique<Opened>();
    opened->kind = kind;
    opened->stream = std::make_unique<MovingFileStream>(fd, !forWriting);
    if (!opened->stream->isOpen() || (forWriting && opened->stream->readOnly()))
        return opened;
    TagLib::IOStream *stream = opened->stream.get();
    auto *frames = TagLib::ID3v2::FrameFactory::instance();
    // Only tags are wanted here: the audio's properties are checkAudio's.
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

// The file's tags that are there, the one read first first.
std::vector<TagLib::Tag *> ownTags(const Opened &opened) {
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

// TagLib's generic tag has no album artist: each kind names it in its own way (TPE2, aART,
// ALBUMARTIST, "Album Artist"); RIFF INFO and ID3v1 have none.
QString albumArtistOf(TagLib::Tag *tag) {
    if (auto *id3v2 = dynamic_cast<TagLib::ID3v2::Tag *>(tag))
        return Id3v2Target(id3v2).raw(Field::AlbumArtist);
    if (auto *xiph = dynamic_cast<TagLib::Ogg::XiphComment *>(tag))
        return XiphTarget(xiph).raw(Field::AlbumArtist);
    if (auto *mp4 = dynamic_cast<TagLib::MP4::Tag *>(tag))
        return Mp4Target(mp4).raw(Field::AlbumArtist);
    if (auto *ape = dynamic_cast<TagLib::APE::Tag *>(tag))
        return ApeTarget(ape).raw(Field::AlbumArtist);
    return {};
}

QString ownValue(const std::vector<TagLib::Tag *> &tags, Field field) {
    for (TagLib::Tag *tag : tags) {
        QString value;
        switch (field) {
        case Field::Title:
            value = fromTagLib(tag->title());
            break;
        case Field::Artist:
            value = fromTagLib(tag->artist());
            break;
        case Field::Album:
            value = fromTagLib(tag->album());
            break;
        case Field::AlbumArtist:
            value = albumArtistOf(tag);
            break;
        case Field::Track:
            value = number(int(tag->track()));
            break;
        case Field::Year:
            value = number(int(tag->year()));
            break;
        }
        if (!value.trimmed().isEmpty())
            return value;
    }
    return {};
}

bool isFrontCover(TagLib::FLAC::Picture::Type type) {
    return type == TagLib::FLAC::Picture::FrontCover || type == TagLib::FLAC::Picture::Other;
}

bool hasCover(const TagLib::List<TagLib::FLAC::Picture *> &pictures) {
    for (const TagLib::FLAC::Picture *picture : pictures)
        if (isFrontCover(picture->type()))
            return true;
    return false;
}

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

bool hasCover(const TagLib::APE::Tag *tag) {
    return tag && tag->itemListMap().contains("COVER ART (FRONT)");
}

bool hasCover(TagLib::Ogg::XiphComment *comment) {
    return comment && (hasCover(comment->pictureList()) || comment->contains("COVERART"));
}

bool frontCover(const Opened &opened) {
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

// The tag missing fields go to, made when the file has none.
std::unique_ptr<Target> targetOf(const Opened &opened) {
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

struct JpegSize {
    int width = 0;
    int height = 0;
    int components = 0;
};

// The frame header of a JPEG: what a FLAC picture block states of its picture. Nothing
// when the bytes are no JPEG.
JpegSize jpegSize(const QByteArray &jpeg) {
    const auto at = [&jpeg](qsizetype i) { return int(quint8(jpeg.at(i))); };
    const qsizetype size = jpeg.size();
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8 || at(2) != 0xFF)
        return {};
    qsizetype i = 2;
    while (i + 4 <= size) {
        if (at(i) != 0xFF)
            return {};
        const int marker = at(i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, or the scan before any frame
            return {};
        const int length = (at(i + 2) << 8) | at(i + 3);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || i + 10 > size)
                return {};
            return {(at(i + 7) << 8) | at(i + 8), (at(i + 5) << 8) | at(i + 6), at(i + 9)};
        }
        if (length < 2)
            return {};
        i += 2 + length;
    }
    return {};
}

TagLib::ByteVector toByteVector(const QByteArray &bytes) {
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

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

void addId3v2Cover(TagLib::ID3v2::Tag *tag, const QByteArray &jpeg) {
    using Picture = TagLib::ID3v2::AttachedPictureFrame;
    auto *frame = new Picture;
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType("image/jpeg");
    frame->setType(Picture::FrontCover);
    frame->setPicture(toByteVector(jpeg));
    tag->addFrame(frame);
}

void addCover(const Opened &opened, const QByteArray &jpeg, const JpegSize &size) {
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
        TagLib::MP4::CoverArtList covers;
        if (tag->contains("covr"))
            covers = tag->item("covr").toCoverArtList();
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, toByteVector(jpeg)));
        tag->setItem("covr", TagLib::MP4::Item(covers));
        break;
    }
    }
}

bool save(const Opened &opened) {
    switch (opened.kind) {
    case TagKind::None:
        return false;
    case TagKind::Mpeg:
        // Only the ID3v2 tag is written; an ID3v1 or APE tag the file has stays as it is.
        return opened.as<TagLib::MPEG::File>()->save(TagLib::MPEG::File::ID3v2,
                                                     TagLib::File::StripNone, TagLib::ID3v2::v4,
                                                     TagLib::File::DoNotDuplicate);
    case TagKind::Wav:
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

TagWriteResult failed(const QString &why) {
    TagWriteResult result;
    result.error = why;
    return result;
}

// Writes what is missing; whether the file is still its audio is judged by the caller.
TagWriteResult write(int fd, const AudioCheck &before, const SongTags &wanted,
                     const QByteArray &coverJpeg) {
    const TagKind kind = kindOf(before);
    if (kind == TagKind::None)
        return failed(QStringLiteral("not an audio file"));

    TagWriteResult result;
    {
        const std::unique_ptr<Opened> opened = open(fd, kind, true);
        if (!opened->stream->isOpen())
            return failed(QStringLiteral("cannot be opened"));
        if (opened->stream->readOnly())
            return failed(QStringLiteral("cannot be written"));
        if (!opened->valid())
            return failed(QStringLiteral("TagLib cannot read its tags"));

        const std::vector<TagLib::Tag *> own = ownTags(*opened);
        const bool hadCover = frontCover(*opened);
        const JpegSize size = jpegSize(coverJpeg);
        const bool cover = !hadCover && kind != TagKind::Ape && size.width > 0 && size.height > 0 &&
                           coverJpeg.size() <= MaxCoverBytes;

        // What the file has stays; what it has in another tag than the one written is
        // copied into it, so that a player reading only that one sees it too.
        struct Change {
            Field field;
            QString value;
            bool added;
        };
        std::vector<Change> changes;
        int added = 0;
        for (const Field field : Fields) {
            const QString ownText = ownValue(own, field);
            const QString wantedText = wantedValue(wanted, field);
            if (ownText.isEmpty() && wantedText.isEmpty())
                continue;
            changes.push_back({field, ownText.isEmpty() ? wantedText : ownText, ownText.isEmpty()});
        }
        const std::unique_ptr<Target> target = targetOf(*opened);
        for (const Change &change : changes) {
            // The written tag's own value stays, even one that reads as no number.
            if (!target->raw(change.field).trimmed().isEmpty())
                continue;
            if (change.added)
                ++added;
            target->set(change.field, change.value);
        }
        if (added == 0 && !cover) {
            result.ok = true;
            return result;
        }
        if (cover)
            addCover(*opened, coverJpeg, size);
        if (!save(*opened))
            return failed(QStringLiteral("TagLib could not save the tags"));
        result.changed = true;
        result.coverAdded = cover;
    }
    result.ok = true;
    return result;
}

struct Inspected {
    SongTags tags;
    bool frontCover = false;
};

Inspected inspect(int fd) {
    const TagKind kind = kindOf(checkAudioFile(fd));
    if (kind == TagKind::None)
        return {};
    const std::unique_ptr<Opened> opened = open(fd, kind, false);
    if (!opened->valid())
        return {};
    const std::vector<TagLib::Tag *> own = ownTags(*opened);
    Inspected result;
    result.tags.title = boundedText(ownValue(own, Field::Title));
    result.tags.artist = boundedText(ownValue(own, Field::Artist));
    result.tags.album = boundedText(ownValue(own, Field::Album));
    result.tags.albumArtist = boundedText(ownValue(own, Field::AlbumArtist));
    result.tags.track = ownValue(own, Field::Track).toInt();
    result.tags.year = ownValue(own, Field::Year).toInt();
    result.frontCover = frontCover(*opened);
    return result;
}

// The path forms open the file once and work through its descriptor.
template <typename Work> auto onFile(const QString &path, int flags, Work work) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return work(-1);
    auto result = work(fd);
    ::close(fd);
    return result;
}

} // namespace

SongTags readSongTagsFile(int fd) {
    try {
        return inspect(fd).tags;
    } catch (...) {
        return {};
    }
}

bool hasFrontCoverFile(int fd) {
    try {
        return inspect(fd).frontCover;
    } catch (...) {
        return false;
    }
}

TagWriteResult writeMissingTagsFile(int fd, const SongTags &wanted, const QByteArray &coverJpeg) {
    const AudioCheck before = checkAudioFile(fd);
    TagWriteResult result;
    try {
        result = write(fd, before, wanted, coverJpeg);
    } catch (const std::exception &e) {
        result = failed(QStringLiteral("failed: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        result = failed(QStringLiteral("failed"));
    }
    // Written, or broken off part way: is it still the audio it was?
    if (before.isAudio && (result.changed || !result.ok)) {
        const AudioCheck after = checkAudioFile(fd);
        if (!after.isAudio || after.format != before.format || after.lengthMs != before.lengthMs) {
            result.ok = false;
            result.spoiled = true;
            if (result.error.isEmpty() || result.changed)
                result.error =
                    QStringLiteral("after tagging, the file no longer reads as the same audio");
        }
    }
    return result;
}

SongTags readSongTags(const QString &path) {
    return onFile(path, O_RDONLY, [](int fd) { return fd < 0 ? SongTags{} : readSongTagsFile(fd); });
}

bool hasFrontCover(const QString &path) {
    return onFile(path, O_RDONLY, [](int fd) { return fd >= 0 && hasFrontCoverFile(fd); });
}

TagWriteResult writeMissingTags(const QString &path, const SongTags &wanted,
                                const QByteArray &coverJpeg) {
    return onFile(path, O_RDWR, [&](int fd) {
        return fd < 0 ? failed(QStringLiteral("cannot be opened"))
                      : writeMissingTagsFile(fd, wanted, coverJpeg);
    });
}

} // namespace quavrel
