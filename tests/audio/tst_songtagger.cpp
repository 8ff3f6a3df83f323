// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/audiofixtures.h"
#include "tests/support/folderfixtures.h"
#include "tests/support/testhelpers.h"

#include "audio/audiocheck.h"
#include "audio/songtagger.h"
#include "audio/tagnumberpair.h"
#include "audio/tagtarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <memory>

// Tests the song tagger's reading and writing of tags, covers, lyrics and track or disc numbers in
// MP3, FLAC, Vorbis, Opus, WAV, M4A and APE files. initTestCase encodes or builds every fixture
// once into m_audio, and each test copies one into a fresh file with savedFixture before calling
// writeMissingTags, readSongTags, hasFrontCover or filledFrom on it. What the tagger wrote is then
// read a second way, through TagLib's own classes (verifyNative, coversIn, nativeLyrics,
// NativeNumbers), so a tagger that misreads what it misplaced cannot pass its own check.
// checkAudio before and after shows the audio itself survived the writing.
Q_DECLARE_METATYPE(quavrel::SongTags)
Q_DECLARE_METATYPE(std::optional<quavrel::TagNumberPair>)

using namespace quavrel;
using namespace Qt::StringLiterals;

namespace {

// Two small real JPEGs (ImageMagick, -strip): 3x2 red and 2x5 blue.
const QByteArray CoverA = QByteArray::fromHex(
    "ffd8ffe000104a46494600010100000100010000ffdb00430006040506050406060506070706080a100a0a09"
    "090a140e0f0c1017141818171416161a1d251f1a1b231c1616202c20232627292a29191f2d302d2830252829"
    "28ffdb0043010707070a080a130a0a13281a161a282828282828282828282828282828282828282828282828"
    "2828282828282828282828282828282828282828282828282828ffc000110800020003030122000211010311"
    "01ffc4001500010100000000000000000000000000000007ffc4001410010000000000000000000000000000"
    "0000ffc4001501010100000000000000000000000000000608ffc40014110100000000000000000000000000"
    "000000ffda000c03010002110311003f009d001ca45fffd9");
// Kept apart from CoverA so that a test offering CoverB to a file that already holds CoverA can
// tell by the bytes alone which cover ended up in the file.
const QByteArray CoverB = QByteArray::fromHex(
    "ffd8ffe000104a46494600010100000100010000ffdb00430006040506050406060506070706080a100a0a09"
    "090a140e0f0c1017141818171416161a1d251f1a1b231c1616202c20232627292a29191f2d302d2830252829"
    "28ffdb0043010707070a080a130a0a13281a161a282828282828282828282828282828282828282828282828"
    "2828282828282828282828282828282828282828282828282828ffc000110800050002030122000211010311"
    "01ffc4001500010100000000000000000000000000000008ffc4001410010000000000000000000000000000"
    "0000ffc4001501010100000000000000000000000000000508ffc40014110100000000000000000000000000"
    "000000ffda000c03010002110311003f009ec05221dfffd9");

// Writes the value as four big-endian bytes, the byte order of every MP4 atom size and field:
// u32(8) gives 00 00 00 08.
QByteArray u32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The two-byte big-endian form, for the 16-bit fields of the MP4 atoms built below.
QByteArray u16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Little-endian, for the APE descriptor and header, whose fields are stored that way.
QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The two-byte little-endian form, for the 16-bit fields of the APE header.
QByteArray le16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The size field counts the atom's own 8-byte header: a 4-byte payload gives size 12. Exactly four
// bytes of `type` are taken, so it must name a four-character atom.
QByteArray atom(const char *type, const QByteArray &payload) {
    return u32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// No AAC encoder is among Debian's that the tests use, so the M4A is put together here:
// the atoms of an AAC-LC track at 128 kbps (what TagLib and checkAudio read), its chunk
// offset pointing into an mdat of made-up frames, the movie before the media as a
// streaming file has it, so that tags written into the movie move the media.
QByteArray m4aFile(int seconds) {
    // The sample rate, and also the media timescale of mdhd below, so media durations count
    // samples.
    constexpr quint32 Rate = 44100;
    constexpr quint32 SampleSize = 372; // 128 kbps at 1024 samples a frame
    // Whole AAC frames of 1024 samples, rounded down: 3 seconds give 132300 / 1024 = 129 frames.
    const quint32 frames = quint32(seconds) * Rate / 1024;
    // One sample of SampleSize bytes for each frame, all made up: 129 frames give 47988 bytes of
    // media for 3 seconds.
    const QByteArray media = test::randomBytes(int(frames * SampleSize), 7);
    // The unity transform in the 16.16 and 2.30 fixed point that both mvhd and tkhd carry.
    const QByteArray matrix = u32(0x10000) + u32(0) + u32(0) + u32(0) + u32(0x10000) + u32(0) +
                              u32(0) + u32(0) + u32(0x40000000);
    const QByteArray ftyp = atom("ftyp", QByteArray("M4A ") + u32(0) + "M4A mp42isom");
    // A lambda of the media offset, so the movie can be built once just to learn its size and
    // again with the real offset; the size cannot change between the two, since stco holds the
    // offset in a fixed four bytes.
    const auto moov = [&](quint32 mediaOffset) {
        // Timescale 1000, so the movie's duration is in milliseconds: 3 seconds give 3000; rate
        // and volume are 1.0 and the next track id is 2, one past the only track.
        const QByteArray mvhd =
            atom("mvhd", u32(0) + u32(0) + u32(0) + u32(1000) + u32(quint32(seconds) * 1000) +
                             u32(0x10000) + u16(0x100) + QByteArray(10, '\0') + matrix +
                             QByteArray(24, '\0') + u32(2));
        // Track id 1, the same millisecond duration as the movie, and the 8.8 fixed-point volume
        // 1.0 (0x100).
        const QByteArray tkhd =
            atom("tkhd", u32(7) + u32(0) + u32(0) + u32(1) + u32(0) + u32(quint32(seconds) * 1000) +
                             QByteArray(8, '\0') + u16(0) + u16(0) + u16(0x100) + u16(0) + matrix +
                             u32(0) + u32(0));
        // The media timescale is the sample rate, so this duration counts samples: 3 seconds give
        // 132300.
        const QByteArray mdhd =
            atom("mdhd", u32(0) + u32(0) + u32(0) + u32(Rate) + u32(quint32(seconds) * Rate) +
                             u16(0x55c4) + u16(0));
        // "soun" marks the track as sound; the handler name is taken with its terminating NUL, 13
        // bytes.
        const QByteArray hdlr = atom("hdlr", u32(0) + u32(0) + "soun" + QByteArray(12, '\0') +
                                                 QByteArray("SoundHandler", 13));
        // ES descriptor: decoder config (AAC, audio, 128 kbps; AAC-LC 44.1 kHz stereo) and
        // the sync layer.
        const QByteArray es = QByteArray::fromHex("031900010004114015000300") + u32(128000) +
                              u32(128000) + QByteArray::fromHex("0502121006010002");
        // A full atom: four bytes of version and flags come before the descriptor.
        const QByteArray esds = atom("esds", u32(0) + es);
        // The sample entry: data reference index 1, two channels, 16-bit samples and the rate in
        // 16.16 fixed point, then the esds.
        const QByteArray mp4a =
            atom("mp4a", QByteArray(6, '\0') + u16(1) + QByteArray(8, '\0') + u16(2) + u16(16) +
                             u16(0) + u16(0) + u32(Rate << 16) + esds);
        // One sample description, the mp4a entry.
        const QByteArray stsd = atom("stsd", u32(0) + u32(1) + mp4a);
        // A single run: every frame lasts 1024 samples.
        const QByteArray stts = atom("stts", u32(0) + u32(1) + u32(frames) + u32(1024));
        // One run from chunk 1 that puts all frames in each chunk, and with one chunk in stco, all
        // of the media is a single chunk.
        const QByteArray stsc = atom("stsc", u32(0) + u32(1) + u32(1) + u32(frames) + u32(1));
        // A fixed sample size for all frames, so no table of sizes follows the count.
        const QByteArray stsz = atom("stsz", u32(0) + u32(SampleSize) + u32(frames));
        // The one chunk's absolute offset in the file. It is what a tag writer that grows the
        // movie must shift, and what fillsEmpty checks through mp4Media.
        const QByteArray stco = atom("stco", u32(0) + u32(1) + u32(mediaOffset));
        const QByteArray stbl = atom("stbl", stsd + stts + stsc + stsz + stco);
        // A data reference whose url entry has flag 1: the media lies in this same file.
        const QByteArray dinf = atom("dinf", atom("dref", u32(0) + u32(1) + atom("url ", u32(1))));
        const QByteArray minf = atom("minf", atom("smhd", u32(0) + u32(0)) + dinf + stbl);
        const QByteArray mdia = atom("mdia", mdhd + hdlr + minf);
        return atom("moov", mvhd + atom("trak", tkhd + mdia));
    };
    // The media starts after ftyp, the whole movie and mdat's own 8-byte header. The movie built
    // with a zero offset has the same size as the final one.
    const quint32 mediaOffset = quint32(ftyp.size() + moov(0).size() + 8);
    // The movie goes before the media, so any tag written into the movie moves the mdat further
    // into the file.
    return ftyp + moov(mediaOffset) + atom("mdat", media);
}

// Where the media of an M4A starts, by its top-level atoms, and where its one chunk offset
// says it does.
struct Mp4Media {
    // The file offset of the first byte after the mdat header, -1 while no mdat was found.
    qint64 mdatPayload = -1;
    // What the single stco entry says, -1 if no stco lies within a moov.
    qint64 chunkOffset = -1;
    // The mdat payload, compared byte for byte before and after tagging.
    QByteArray media;
};

// Walks only the top-level atoms by their 32-bit sizes, and stops at a size under 8 or one that
// runs past the end, so atoms with a 64-bit or to-the-end size end the walk. Within moov it does
// not descend: it finds stco by a byte search and reads the offset 12 bytes past its type,
// skipping the version, flags and entry count.
Mp4Media mp4Media(const QByteArray &file) {
    Mp4Media found;
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        const qint64 size = qFromBigEndian<quint32>(file.constData() + at);
        if (size < 8 || at + size > file.size())
            break;
        // The four type bytes that follow the size.
        const QByteArray name = file.mid(at, 4 + 4).mid(4);
        if (name == "moov") {
            const qsizetype stco = file.indexOf("stco", at);
            // A match counts only inside this moov; a "stco" found by chance in later bytes lies
            // beyond it and is ignored.
            if (stco > 0 && stco < at + size)
                found.chunkOffset = qFromBigEndian<quint32>(file.constData() + stco + 12);
        } else if (name == "mdat") {
            found.mdatPayload = at + 8;
            found.media = file.mid(at + 8, size - 8);
        }
        at += size;
    }
    return found;
}

// A Monkey's Audio file as TagLib and checkAudio read it (version 3990 descriptor and
// header), its frames made-up: there is no APE encoder in Debian.
QByteArray apeFile(int seconds) {
    // The descriptor's first field, 52, is its own length counted from "MAC ": 4 + 2 + 2 + 44
    // bytes. The second, 24, is the length of the header that follows.
    const QByteArray descriptor = le32(52) + le32(24) + QByteArray(36, '\0');
    // Fields totalling 24 bytes that describe one frame, whose block count is the seconds times
    // 44100 (3 seconds give 132300), and 16-bit stereo at 44100 Hz. The magic, version, descriptor
    // and header come to 76 bytes, the cut that hostile_data uses.
    const QByteArray header = le16(2000) + le16(0) + le32(73728 * 4) +
                              le32(quint32(seconds) * 44100) + le32(1) + le16(16) + le16(2) +
                              le32(44100);
    // About a second's worth of made-up bytes per second: 180000 bytes for 3 seconds.
    return QByteArray("MAC ") + le16(3990) + le16(0) + descriptor + header +
           test::randomBytes(seconds * 60000, 11);
}

// Copies TagLib's bytes into a QByteArray so they can be compared with CoverA, CoverB and the
// media.
QByteArray bytesOf(const TagLib::ByteVector &bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// to8Bit(true) gives UTF-8, so CJK text and emoji survive into the QString.
QString qs(const TagLib::String &text) {
    return QString::fromStdString(text.to8Bit(true));
}

// Fills only the fields the tests compare; every other SongTags field keeps its default.
SongTags songTags(const QString &title, const QString &artist, const QString &album,
                  const QString &albumArtist, int track, int year) {
    SongTags tags;
    tags.title = title;
    tags.artist = artist;
    tags.album = album;
    tags.albumArtist = albumArtist;
    tags.track = track;
    tags.year = year;
    return tags;
}

// The page's tags, with CJK text throughout so that the UTF-8 round trip is tested. The cover
// address set here is never stored in a file: tests clear it from what they expect to read back.
SongTags pageTags() {
    SongTags tags = songTags(QString::fromUtf8("海阔天空"), QString::fromUtf8("Beyond 乐队"),
                             QString::fromUtf8("乐与怒"), QStringLiteral("Beyond"), 3, 1993);
    tags.coverAddress = QUrl(QStringLiteral("https://example.invalid/cover.jpg"));
    return tags;
}

// The front covers a file holds, read with TagLib directly.
// The lyrics in the file, read with TagLib's own classes: USLT, LYRICS, ©lyr or Lyrics.
QString nativeLyrics(const QString &path, const QString &container) {
    // The path in the file system's 8-bit encoding, as TagLib opens it; each file below is opened
    // with false, reading no audio properties.
    const QByteArray name = QFile::encodeName(path);
    // Anything but exactly one USLT frame comes back as "(n USLT frames)", so a second lyrics
    // frame written beside the file's own fails the comparison; syncedLyricsAreLyrics expects "(0
    // USLT frames)".
    const auto id3v2Lyrics = [](TagLib::ID3v2::Tag *tag) {
        const TagLib::ID3v2::FrameList frames =
            tag ? tag->frameList("USLT") : TagLib::ID3v2::FrameList();
        if (frames.size() != 1)
            return QStringLiteral("(%1 USLT frames)").arg(frames.size());
        const auto *frame =
            dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame *>(frames.front());
        return frame ? qs(frame->text()) : QString();
    };
    // Several LYRICS fields come back joined by "|", so a duplicate cannot pass as the one
    // expected text.
    const auto xiphLyrics = [](TagLib::Ogg::XiphComment *comment) {
        if (!comment || !comment->fieldListMap().contains("LYRICS"))
            return QString();
        return qs(comment->fieldListMap()["LYRICS"].toString("|"));
    };
    if (container == "mp3")
        return id3v2Lyrics(TagLib::MPEG::File(name.constData(), false).ID3v2Tag());
    if (container == "wav")
        return id3v2Lyrics(TagLib::RIFF::WAV::File(name.constData(), false).ID3v2Tag());
    if (container == "flac")
        return xiphLyrics(TagLib::FLAC::File(name.constData(), false).xiphComment());
    if (container == "vorbis")
        return xiphLyrics(TagLib::Ogg::Vorbis::File(name.constData(), false).tag());
    if (container == "opus")
        return xiphLyrics(TagLib::Ogg::Opus::File(name.constData(), false).tag());
    if (container == "m4a") {
        TagLib::MP4::File file(name.constData(), false);
        // "\251lyr" is the ©lyr atom. Its string list is joined the same way, so several values
        // show up as well.
        return file.tag()->contains("\251lyr")
                   ? qs(file.tag()->item("\251lyr").toStringList().toString("|"))
                   : QString();
    }
    if (container == "ape") {
        TagLib::APE::File file(name.constData(), false);
        const auto &items =
            file.APETag() ? file.APETag()->itemListMap() : TagLib::APE::ItemListMap();
        // The APE lookup uses the upper-case key that the tag list is read under.
        return items.contains("LYRICS") ? qs(items["LYRICS"].toString()) : QString();
    }
    // An unknown container gives text that never equals any lyrics, so a wrong row fails rather
    // than reading as empty.
    return QStringLiteral("(no such container)");
}

// Every picture the file holds, of any type and in stored order. keepsCover compares it with a
// one-element list, so a second cover written beside the first fails.
QList<QByteArray> coversIn(const QString &path, const QString &container) {
    const QByteArray name = QFile::encodeName(path);
    QList<QByteArray> covers;
    const auto fromId3v2 = [&covers](TagLib::ID3v2::Tag *tag) {
        if (!tag)
            return;
        for (const TagLib::ID3v2::Frame *frame : tag->frameList("APIC"))
            if (const auto *p = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame))
                covers.append(bytesOf(p->picture()));
    };
    // FLAC PICTURE blocks and the pictures of a Vorbis or Opus comment both come as TagLib's
    // FLAC::Picture, so one lambda reads both kinds.
    const auto fromPictures = [&covers](const TagLib::List<TagLib::FLAC::Picture *> &pictures) {
        for (const TagLib::FLAC::Picture *picture : pictures)
            covers.append(bytesOf(picture->data()));
    };
    if (container == "mp3") {
        TagLib::MPEG::File file(name.constData(), false);
        fromId3v2(file.ID3v2Tag());
    } else if (container == "wav") {
        TagLib::RIFF::WAV::File file(name.constData(), false);
        fromId3v2(file.ID3v2Tag());
    } else if (container == "flac") {
        TagLib::FLAC::File file(name.constData(), false);
        fromPictures(file.pictureList());
    } else if (container == "vorbis") {
        TagLib::Ogg::Vorbis::File file(name.constData(), false);
        // Vorbis and Opus keep their pictures inside the comment rather than in blocks of their
        // own.
        fromPictures(file.tag()->pictureList());
    } else if (container == "opus") {
        TagLib::Ogg::Opus::File file(name.constData(), false);
        fromPictures(file.tag()->pictureList());
    } else if (container == "m4a") {
        TagLib::MP4::File file(name.constData(), false);
        if (file.tag()->contains("covr"))
            for (const auto &cover : file.tag()->item("covr").toCoverArtList())
                covers.append(bytesOf(cover.data()));
    }
    return covers;
}

// A track's or disc's number with its total as the file's tags hold them, read and written
// with TagLib's own classes: ID3v2 TRCK/TPOS and APEv2 Track/Disc as their text, Vorbis
// TRACKNUMBER/TRACKTOTAL (DISCNUMBER/DISCTOTAL) as "number/total", MP4 trkn/disk as
// "number/total" or "number".
class NativeNumbers {
public:
    // `disc` selects the disc keys (TPOS, DISCNUMBER, disk, Disc) over the track keys; the encoded
    // path is kept because every access hands its bytes to TagLib.
    NativeNumbers(const QString &path, const QString &container, bool disc)
        : m_name(QFile::encodeName(path))
        , m_container(container)
        , m_disc(disc) {}

    // A null text pointer means reading.
    QString read() const { return access(nullptr); }
    // saved() gives an empty but non-null string on success and a null one on failure, so isNull
    // tells whether the file was saved.
    bool write(const QString &text) const { return !access(&text).isNull(); }

private:
    // Reads, or writes `text` when given (answering non-null when saved).
    QString access(const QString *text) const {
        const char *name = m_name.constData();
        if (m_container == "mp3") {
            TagLib::MPEG::File file(name, false);
            // ID3v2Tag creates a tag only when writing. On reading, a file without ID3v2 gives
            // null, which id3v2() turns into an empty result.
            const QString value = id3v2(file.ID3v2Tag(text != nullptr), text);
            // StripNone keeps the file's other tags, such as an ID3v1 trailer, as they are.
            return text ? saved(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone))
                        : value;
        }
        if (m_container == "wav") {
            TagLib::RIFF::WAV::File file(name, false);
            const QString value = id3v2(file.ID3v2Tag(), text);
            return text ? saved(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone))
                        : value;
        }
        if (m_container == "flac") {
            TagLib::FLAC::File file(name, false);
            // The comment is created only for writing, as with the MP3 tag above.
            const QString value = xiph(file.xiphComment(text != nullptr), text);
            return text ? saved(file.save()) : value;
        }
        if (m_container == "vorbis") {
            TagLib::Ogg::Vorbis::File file(name, false);
            const QString value = xiph(file.tag(), text);
            return text ? saved(file.save()) : value;
        }
        if (m_container == "opus") {
            TagLib::Ogg::Opus::File file(name, false);
            const QString value = xiph(file.tag(), text);
            return text ? saved(file.save()) : value;
        }
        if (m_container == "m4a") {
            TagLib::MP4::File file(name, false);
            const char *key = m_disc ? "disk" : "trkn";
            if (text) {
                // Text that does not parse becomes {0, 0}. An MP4 pair holds two integers and
                // cannot keep text such as "A1", which is why those rows are left out for M4A.
                const auto pair = parseTagNumberPair(*text).value_or(TagNumberPair{});
                file.tag()->setItem(key, TagLib::MP4::Item(pair.number, pair.total));
                return saved(file.save());
            }
            if (!file.tag()->contains(key))
                return {};
            const auto pair = file.tag()->item(key).toIntPair();
            // A pair with number 0 reads as "/total": {0, 12} gives "/12", matching the text form
            // that the other containers keep.
            return pair.first > 0 ? tagNumberPairText({pair.first, pair.second})
                                  : u'/' + QString::number(pair.second);
        }
        if (m_container == "ape") {
            TagLib::APE::File file(name, false);
            const char *key = m_disc ? "Disc" : "Track";
            if (text) {
                // Replaces any value under the key, so the file ends up with exactly one.
                file.APETag(true)->addValue(key, toTagLib(*text), true);
                return saved(file.save());
            }
            const auto &items =
                file.APETag() ? file.APETag()->itemListMap() : TagLib::APE::ItemListMap();
            // The stored item list is looked up under the upper-cased key: "Track" becomes
            // "TRACK".
            const TagLib::String upper = TagLib::String(key).upper();
            return items.contains(upper) ? qs(items[upper].toString()) : QString();
        }
        return QStringLiteral("(no such container)");
    }

    // Success is an empty string and failure a null one, which write() tells apart.
    static QString saved(bool ok) { return ok ? QStringLiteral("") : QString(); }

    QString id3v2(TagLib::ID3v2::Tag *tag, const QString *text) const {
        // TPOS holds the disc and TRCK the track, each as "number" or "number/total".
        const TagLib::ByteVector id = m_disc ? "TPOS" : "TRCK";
        if (text) {
            // Removing first leaves exactly one frame. Latin-1 is enough for the digits and slash
            // written here.
            tag->removeFrames(id);
            auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Latin1);
            frame->setText(toTagLib(*text));
            tag->addFrame(frame);
            return {};
        }
        const TagLib::ID3v2::FrameList frames =
            tag ? tag->frameList(id) : TagLib::ID3v2::FrameList();
        // Several frames come back as "(n frames)", so a duplicate added by the tagger shows up.
        if (frames.size() > 1)
            return QStringLiteral("(%1 frames)").arg(frames.size());
        return frames.isEmpty() ? QString() : qs(frames.front()->toString());
    }

    QString xiph(TagLib::Ogg::XiphComment *comment, const QString *text) const {
        const char *numberKey = m_disc ? "DISCNUMBER" : "TRACKNUMBER";
        const char *totalKey = m_disc ? "DISCTOTAL" : "TRACKTOTAL";
        if (text) {
            // "5/12" writes TRACKNUMBER 5 and TRACKTOTAL 12, "5" writes only the number, and "/12"
            // writes an empty number with total 12.
            const QStringList parts = text->split(u'/');
            comment->addField(numberKey, toTagLib(parts.front()), true);
            if (parts.size() > 1)
                comment->addField(totalKey, toTagLib(parts.back()), true);
            return {};
        }
        // More than one value under a key comes back as "(n values)" rather than silently as the
        // first.
        const auto field = [&](const char *key) {
            const TagLib::StringList values =
                comment ? comment->fieldListMap()[key] : TagLib::StringList();
            if (values.size() > 1)
                return QStringLiteral("(%1 values)").arg(values.size());
            return values.isEmpty() ? QString() : qs(values.front());
        };
        const QString total = field(totalKey);
        // Put back together the way the ID3v2 text reads: number "5" with total "12" gives "5/12",
        // no total gives "5", and an empty number with total "12" gives "/12".
        return total.isEmpty() ? field(numberKey) : field(numberKey) + u'/' + total;
    }

    QByteArray m_name;
    QString m_container;
    bool m_disc;
};

} // namespace

// QtTest runs each private slot, once for every row its _data slot adds. The fixtures in m_audio
// are only read, and every test writes to a fresh copy of its own.
class TestSongTagger : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fillsEmpty_data();
    void fillsEmpty();
    void keepsOwn_data();
    void keepsOwn();
    void keepsCover_data();
    void keepsCover();
    void storedAsGiven_data();
    void storedAsGiven();
    void longTextsReadCut_data();
    void longTextsReadCut();
    void mp3Id3v1StaysAsItIs();
    void coverThatIsNoJpeg();
    void hostile_data();
    void hostile();
    void cutInItsAudio_data();
    void cutInItsAudio();
    void missingFile();
    void fullDisk();
    void filledFromKnownOnly_data();
    void filledFromKnownOnly();
    void lyrics_data();
    void lyrics();
    void syncedLyricsAreLyrics();
    void tagNumberPairs_data();
    void tagNumberPairs();
    void trackAndDisc_data();
    void trackAndDisc();

private:
    // Writes the bytes to a new file in m_dir and returns its path. A failed open or a short write
    // gives an empty path, which the callers check.
    QString saved(const QByteArray &bytes, const QString &name);
    // An unknown fixture name gives empty bytes and so an empty path, which the tests catch with
    // QVERIFY(!path.isEmpty()).
    QString savedFixture(const QString &fixture);
    // Adds the "container" column with one row for each of the seven formats.
    void containers();
    // `fresh`: every field was written here, none is the file's own.
    void verifyNative(const QString &container, const QString &path, const SongTags &tags,
                      const QByteArray &cover, bool fresh = true);

    // Holds every file the tests write, and is removed with them when the test object goes.
    QTemporaryDir m_dir;
    // Each fixture's bytes by its name, such as "flac", "mp3 tagged" or "wav with cover".
    QHash<QString, QByteArray> m_audio;
    // Counts the files written, so that every name is unique: "1-song.part", "2-song.part" and so
    // on.
    int m_files = 0;
};

QString TestSongTagger::saved(const QByteArray &bytes, const QString &name) {
    // Every file apart, under a name that says nothing of what it holds.
    const QString path = m_dir.filePath(QString::number(++m_files) + QLatin1Char('-') + name);
    QFile file(path);
    // A write that stores fewer bytes than given counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QString TestSongTagger::savedFixture(const QString &fixture) {
    const QByteArray bytes = m_audio.value(fixture);
    return bytes.isEmpty() ? QString() : saved(bytes, QStringLiteral("song.part"));
}

// The encoders scripts/deps installs make every fixture they can; M4A and APE are put
// together here, and the tags of those and WAV written with TagLib directly.
void TestSongTagger::initTestCase() {
    QVERIFY(m_dir.isValid());
    // CoverA on disk, for the encoders that embed a picture taken from a file.
    const QString coverFile = m_dir.filePath(QStringLiteral("cover.jpg"));
    {
        QFile file(coverFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(CoverA), CoverA.size());
    }
    const QStringList flac = {"flac", "--silent", "-f", "-o", "%out", "%in"};
    const QStringList lame = {"lame", "--silent", "--cbr", "-b", "128"};
    const QStringList oggenc = {"oggenc", "-Q", "-q", "4", "-o", "%out"};
    const QStringList opusenc = {"opusenc", "--quiet"};
    // The title and artist every "tagged" fixture carries, which keepsOwn expects to survive the
    // tagging.
    const QStringList ownTags = {"Own Title", "Own Artist"};
    // `name` is the key in m_audio and `hertz` the rate of the tone; Opus gets 48000. The flac
    // picture argument gives type 3, a front cover, at 3x2 with 24 bits, CoverA's own size.
    const struct {
        const char *name;
        QStringList encoder;
        const char *suffix;
        int hertz;
    } fixtures[] = {
        {"mp3", lame + QStringList{"%in", "%out"}, "mp3", 44100},
        {"mp3 tagged",
         lame + QStringList{"--id3v2-only", "--tt", ownTags[0], "--ta", ownTags[1], "%in", "%out"},
         "mp3", 44100},
        {"mp3 id3v1",
         lame + QStringList{"--id3v1-only", "--tt", ownTags[0], "--ta", ownTags[1], "%in", "%out"},
         "mp3", 44100},
        {"mp3 with cover", lame + QStringList{"--ti", coverFile, "%in", "%out"}, "mp3", 44100},
        {"flac", flac, "flac", 44100},
        {"flac tagged",
         QStringList{"flac", "--silent", "-f", "-T", "TITLE=" + ownTags[0], "-T",
                     "ARTIST=" + ownTags[1], "-o", "%out", "%in"},
         "flac", 44100},
        {"flac with cover",
         QStringList{"flac", "--silent", "-f", "--picture=3|image/jpeg||3x2x24|" + coverFile, "-o",
                     "%out", "%in"},
         "flac", 44100},
        {"vorbis", oggenc + QStringList{"%in"}, "ogg", 44100},
        {"vorbis tagged", oggenc + QStringList{"-t", ownTags[0], "-a", ownTags[1], "%in"}, "ogg",
         44100},
        {"opus", opusenc + QStringList{"%in", "%out"}, "opus", 48000},
        {"opus tagged",
         opusenc + QStringList{"--title", ownTags[0], "--artist", ownTags[1], "%in", "%out"},
         "opus", 48000},
        {"opus with cover", opusenc + QStringList{"--picture", coverFile, "%in", "%out"}, "opus",
         48000},
        {"wav", {}, "wav", 44100},
    };
    // A 3-second tone for each row. Empty bytes stop initTestCase with the encoder's error, since
    // every later test relies on every fixture.
    for (const auto &f : fixtures) {
        QString error;
        const QByteArray bytes =
            test::encodedTone(f.encoder, QString::fromLatin1(f.suffix), 3, f.hertz, 16, &error);
        QVERIFY2(!bytes.isEmpty(), qPrintable(error));
        m_audio.insert(QString::fromLatin1(f.name), bytes);
    }
    // Both hand-built files are 3 seconds long, like the encoded ones.
    m_audio.insert("m4a", m4aFile(3));
    m_audio.insert("ape", apeFile(3));
    // checkAudio must take the hand-built files for audio, or every test on them would only
    // exercise the refusal of non-audio.
    for (const char *made : {"m4a", "ape"})
        QVERIFY2(checkAudio(savedFixture(made)).isAudio, made);

    // Tagged as another program would have: only a title and an artist.
    {
        // This WAV gets only a RIFF INFO title and artist, so keepsOwn's WAV row reads its own
        // tags from INFO rather than from ID3v2.
        const QString path = savedFixture("wav");
        {
            TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData(), false);
            file.InfoTag()->setTitle("Own Title");
            file.InfoTag()->setArtist("Own Artist");
            // Saves the INFO chunk alone, leaving no ID3v2 for the tagger to find.
            QVERIFY(file.save(TagLib::RIFF::WAV::File::Info));
        }
        // Read back after the inner scope has closed TagLib's file, so the bytes include what was
        // saved.
        m_audio.insert("wav tagged", test::fileBytes(path));
    }
    {
        const QString path = savedFixture("m4a");
        {
            TagLib::MP4::File file(QFile::encodeName(path).constData(), false);
            file.tag()->setTitle("Own Title");
            file.tag()->setArtist("Own Artist");
            QVERIFY(file.save());
        }
        m_audio.insert("m4a tagged", test::fileBytes(path));
    }
    {
        const QString path = savedFixture("ape");
        {
            TagLib::APE::File file(QFile::encodeName(path).constData(), false);
            // APETag(true) creates the tag on this untagged file.
            file.APETag(true)->setTitle("Own Title");
            file.APETag(true)->setArtist("Own Artist");
            QVERIFY(file.save());
        }
        m_audio.insert("ape tagged", test::fileBytes(path));
    }
    // Covered by an earlier writing, where no encoder here embeds a picture.
    for (const char *container : {"vorbis", "m4a", "wav"}) {
        const QString path = savedFixture(container);
        // Empty tags with a cover: the cover is all there is to write, so coverAdded must be true.
        const TagWriteResult result = writeMissingTags(path, SongTags(), CoverA);
        QVERIFY2(result.ok && result.coverAdded, container);
        m_audio.insert(QString::fromLatin1(container) + " with cover", test::fileBytes(path));
    }
}

void TestSongTagger::containers() {
    QTest::addColumn<QString>("container");
    for (const char *container : {"mp3", "flac", "vorbis", "opus", "wav", "m4a", "ape"})
        QTest::newRow(container) << QString::fromLatin1(container);
}

// What is in the file, read with TagLib's own classes rather than through the tagger.
void TestSongTagger::verifyNative(const QString &container, const QString &path,
                                  const SongTags &tags, const QByteArray &cover, bool fresh) {
    const QByteArray name = QFile::encodeName(path);
    // Track and year as the decimal text the tags store: 3 gives "3", 1993 gives "1993".
    const QByteArray track = QByteArray::number(tags.track);
    const QByteArray year = QByteArray::number(tags.year);
    if (container == "mp3" || container == "wav") {
        // Owned through the base class, so whichever file is opened, it lives for the whole branch
        // and `tag` stays valid while it is read.
        std::unique_ptr<TagLib::File> file;
        TagLib::ID3v2::Tag *tag = nullptr;
        if (container == "mp3") {
            auto *mpeg = new TagLib::MPEG::File(name.constData(), false);
            file.reset(mpeg);
            tag = mpeg->ID3v2Tag();
            // ID3v2.4, at the very start, and no ID3v1 made for it.
            const QByteArray bytes = test::fileBytes(path);
            QVERIFY(bytes.startsWith(QByteArray("ID3\x04", 4)));
            // Only a file the tagger wrote wholly must lack ID3v1 and hold the title as raw UTF-8.
            // The id3v1-only fixture keeps its ID3v1 trailer and its own title.
            if (fresh) {
                QVERIFY(!mpeg->hasID3v1Tag());
                QVERIFY(bytes.contains(tags.title.toUtf8()));
            }
        } else {
            auto *wav = new TagLib::RIFF::WAV::File(name.constData(), false);
            file.reset(wav);
            QVERIFY(wav->hasID3v2Tag());
            tag = wav->ID3v2Tag();
        }
        QVERIFY(tag);
        // ID3v2.4 is the version that allows UTF-8 text frames, which the loop below checks for.
        QCOMPARE(int(tag->header()->majorVersion()), 4);
        const struct {
            const char *id;
            QString value;
        } frames[] = {{"TIT2", tags.title},     {"TPE1", tags.artist},
                      {"TALB", tags.album},     {"TPE2", tags.albumArtist},
                      {"TRCK", QString(track)}, {"TDRC", QString(year)}};
        for (const auto &f : frames) {
            const TagLib::ID3v2::FrameList list = tag->frameList(f.id);
            // Exactly one frame each; a duplicate beside the file's own fails here.
            QCOMPARE(list.size(), 1U);
            const auto *text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(list.front());
            QVERIFY(text);
            // What the file had stays in the encoding it had.
            const bool own = !fresh && (f.value == tags.title || f.value == tags.artist);
            if (!own)
                QCOMPARE(int(text->textEncoding()), int(TagLib::String::UTF8));
            QCOMPARE(qs(text->toString()), f.value);
        }
        const TagLib::ID3v2::FrameList pictures = tag->frameList("APIC");
        QCOMPARE(pictures.size(), 1U);
        const auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(pictures.front());
        QVERIFY(picture);
        // One picture, a JPEG front cover with exactly the bytes given.
        QCOMPARE(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        QCOMPARE(qs(picture->mimeType()), QStringLiteral("image/jpeg"));
        QCOMPARE(bytesOf(picture->picture()), cover);
    } else if (container == "flac" || container == "vorbis" || container == "opus") {
        std::unique_ptr<TagLib::File> file;
        TagLib::Ogg::XiphComment *comment = nullptr;
        TagLib::List<TagLib::FLAC::Picture *> pictures;
        if (container == "flac") {
            auto *flac = new TagLib::FLAC::File(name.constData(), false);
            file.reset(flac);
            comment = flac->xiphComment();
            pictures = flac->pictureList();
            // In a PICTURE block, not in the comment.
            QVERIFY(comment->pictureList().isEmpty());
        } else if (container == "vorbis") {
            auto *vorbis = new TagLib::Ogg::Vorbis::File(name.constData(), false);
            file.reset(vorbis);
            comment = vorbis->tag();
            // These two read their pictures from the comment, where the FLAC branch reads them
            // from blocks.
            pictures = comment->pictureList();
        } else {
            auto *opus = new TagLib::Ogg::Opus::File(name.constData(), false);
            file.reset(opus);
            comment = opus->tag();
            pictures = comment->pictureList();
        }
        QVERIFY(comment);
        const struct {
            const char *key;
            QString value;
        } fields[] = {{"TITLE", tags.title},           {"ARTIST", tags.artist},
                      {"ALBUM", tags.album},           {"ALBUMARTIST", tags.albumArtist},
                      {"TRACKNUMBER", QString(track)}, {"DATE", QString(year)}};
        for (const auto &f : fields) {
            const TagLib::StringList values = comment->fieldListMap()[f.key];
            // One value for each key, so the file's own title is not doubled by the page's.
            QCOMPARE(values.size(), 1U);
            QCOMPARE(qs(values.front()), f.value);
        }
        QCOMPARE(pictures.size(), 1U);
        QCOMPARE(pictures.front()->type(), TagLib::FLAC::Picture::FrontCover);
        QCOMPARE(qs(pictures.front()->mimeType()), QStringLiteral("image/jpeg"));
        // 3 by 2 is CoverA's size, and CoverA is the only cover any caller passes here.
        QCOMPARE(pictures.front()->width(), 3);
        QCOMPARE(pictures.front()->height(), 2);
        QCOMPARE(bytesOf(pictures.front()->data()), cover);
    } else if (container == "m4a") {
        TagLib::MP4::File file(name.constData(), false);
        const TagLib::MP4::Tag *tag = file.tag();
        const struct {
            const char *key;
            QString value;
        } atoms[] = {{"\251nam", tags.title},
                     {"\251ART", tags.artist},
                     {"\251alb", tags.album},
                     {"aART", tags.albumArtist},
                     {"\251day", QString(year)}};
        for (const auto &a : atoms) {
            QVERIFY2(tag->contains(a.key), a.key);
            QCOMPARE(qs(tag->item(a.key).toStringList().toString()), a.value);
        }
        // Only the number of the trkn pair is compared; the pages here give no total.
        QCOMPARE(tag->item("trkn").toIntPair().first, tags.track);
        const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        QCOMPARE(covers.size(), 1U);
        QCOMPARE(covers.front().format(), TagLib::MP4::CoverArt::JPEG);
        QCOMPARE(bytesOf(covers.front().data()), cover);
    } else if (container == "ape") {
        TagLib::APE::File file(name.constData(), false);
        QVERIFY(file.hasAPETag());
        const TagLib::APE::ItemListMap &items = file.APETag()->itemListMap();
        const struct {
            const char *key;
            QString value;
        } fields[] = {{"TITLE", tags.title},     {"ARTIST", tags.artist},
                      {"ALBUM", tags.album},     {"ALBUM ARTIST", tags.albumArtist},
                      {"TRACK", QString(track)}, {"YEAR", QString(year)}};
        for (const auto &f : fields) {
            QVERIFY2(items.contains(f.key), f.key);
            QCOMPARE(qs(items[f.key].toString()), f.value);
        }
        // The APE file gets no ID3v1 beside its APE tag.
        QVERIFY(!file.hasID3v1Tag());
    }
}

void TestSongTagger::fillsEmpty_data() {
    containers();
}

// A file with no tags gets every field and the cover, and stays the same audio.
void TestSongTagger::fillsEmpty() {
    QFETCH(QString, container);
    const QString path = savedFixture(container);
    QVERIFY(!path.isEmpty());
    const AudioCheck before = checkAudio(path);
    QVERIFY(before.isAudio);
    // A fixture as it came from the encoder or builder reads as an empty SongTags.
    QCOMPARE(readSongTags(path), SongTags());
    QVERIFY(!hasFrontCover(path));
    const qint64 sizeBefore = QFileInfo(path).size();

    const SongTags wanted = pageTags();
    const TagWriteResult result = writeMissingTags(path, wanted, CoverA);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.changed);
    QVERIFY(result.error.isEmpty());
    // An APE file gets no cover at all, so coverAdded and hasFrontCover are false for it alone.
    const bool covered = container != "ape";
    QCOMPARE(result.coverAdded, covered);

    SongTags expected = wanted;
    // The cover address is never stored, so reading gives an empty URL.
    expected.coverAddress = QUrl();
    QCOMPARE(readSongTags(path), expected);
    QCOMPARE(hasFrontCover(path), covered);
    verifyNative(container, path, expected, CoverA);
    // A failing QVERIFY inside verifyNative returns only from verifyNative, so the test stops here
    // itself.
    if (QTest::currentTestFailed())
        return;

    const AudioCheck after = checkAudio(path);
    QVERIFY(after.isAudio);
    QCOMPARE(after.format, before.format);
    QCOMPARE(after.lengthMs, before.lengthMs);
    QCOMPARE(after.sampleRateHz, before.sampleRateHz);
    // Grown by the tags and the cover and some padding, no more.
    const qint64 sizeAfter = QFileInfo(path).size();
    // Allows twice the cover plus 73728 bytes of padding above the size before; writing the audio
    // twice would go far beyond that.
    QVERIFY2(sizeAfter <= sizeBefore + 2 * CoverA.size() + 72 * 1024,
             qPrintable(QStringLiteral("%1 -> %2").arg(sizeBefore).arg(sizeAfter)));

    if (container == "m4a") {
        // The tags went into the movie before the media: the chunk offset moved with it and
        // the media is byte for byte what it was.
        const Mp4Media was = mp4Media(m_audio.value("m4a"));
        const Mp4Media is = mp4Media(test::fileBytes(path));
        // The mdat moved later, the chunk offset moved with it to its new start, and the media is
        // unchanged.
        QVERIFY(is.mdatPayload > was.mdatPayload);
        QCOMPARE(is.chunkOffset, is.mdatPayload);
        QVERIFY(is.media == was.media);
    }

    // Once more with the same: the file has all of it, and is not written again.
    const QByteArray tagged = test::fileBytes(path);
    // CoverB on the second call must neither replace nor join CoverA, and no byte of the file may
    // change.
    const TagWriteResult again = writeMissingTags(path, wanted, CoverB);
    QVERIFY2(again.ok, qPrintable(again.error));
    QVERIFY(!again.changed);
    QVERIFY(!again.coverAdded);
    QVERIFY(test::fileBytes(path) == tagged);
}

void TestSongTagger::keepsOwn_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("container");
    // One row for each container's "tagged" fixture, plus the MP3 whose only tag is ID3v1.
    for (const char *container : {"mp3", "flac", "vorbis", "opus", "wav", "m4a", "ape"})
        QTest::newRow(container) << QString::fromLatin1(container) + " tagged"
                                 << QString::fromLatin1(container);
    QTest::newRow("mp3 with only ID3v1") << "mp3 id3v1"
                                         << "mp3";
}

// A file tagged already keeps its own title and artist and gains only what it lacked.
void TestSongTagger::keepsOwn() {
    QFETCH(QString, fixture);
    QFETCH(QString, container);
    const QString path = savedFixture(fixture);
    QVERIFY(!path.isEmpty());
    const AudioCheck before = checkAudio(path);
    QVERIFY(before.isAudio);
    // Reading first shows the fixture really carries its own title and artist, with no album.
    const SongTags own = readSongTags(path);
    QCOMPARE(own.title, QStringLiteral("Own Title"));
    QCOMPARE(own.artist, QStringLiteral("Own Artist"));
    QVERIFY(own.album.isEmpty());

    const TagWriteResult result = writeMissingTags(path, pageTags(), CoverA);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.changed);

    SongTags expected = pageTags();
    expected.coverAddress = QUrl();
    // The expected result is the page's tags with the file's own title and artist kept.
    expected.title = QStringLiteral("Own Title");
    expected.artist = QStringLiteral("Own Artist");
    QCOMPARE(readSongTags(path), expected);
    // The tag written holds the file's own title too, whichever tag it came from.
    verifyNative(container, path, expected, CoverA, false);

    const AudioCheck after = checkAudio(path);
    QVERIFY(after.isAudio);
    QCOMPARE(after.lengthMs, before.lengthMs);
}

void TestSongTagger::keepsCover_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("container");
    // APE is left out, since the tagger gives it no cover to keep.
    for (const char *container : {"mp3", "flac", "opus", "vorbis", "m4a", "wav"})
        QTest::newRow(container) << QString::fromLatin1(container) + " with cover"
                                 << QString::fromLatin1(container);
}

// A cover the file has stays the only one; the missing fields are still written.
void TestSongTagger::keepsCover() {
    QFETCH(QString, fixture);
    QFETCH(QString, container);
    const QString path = savedFixture(fixture);
    QVERIFY(!path.isEmpty());
    QVERIFY(hasFrontCover(path));
    // Exactly one picture, CoverA, before the writing.
    QCOMPARE(coversIn(path, container), QList<QByteArray>{CoverA});

    const TagWriteResult result = writeMissingTags(path, pageTags(), CoverB);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.changed);
    // CoverB is refused while the missing album is still written, and CoverA stays the only cover.
    QVERIFY(!result.coverAdded);
    QCOMPARE(coversIn(path, container), QList<QByteArray>{CoverA});
    QCOMPARE(readSongTags(path).album, pageTags().album);

    // With nothing else to write, the cover alone does not make it write.
    const QByteArray tagged = test::fileBytes(path);
    // Empty tags with another cover: nothing to write, so the file is left byte for byte.
    const TagWriteResult again = writeMissingTags(path, SongTags(), CoverB);
    QVERIFY(again.ok);
    QVERIFY(!again.changed);
    QVERIFY(test::fileBytes(path) == tagged);
}

void TestSongTagger::storedAsGiven_data() {
    containers();
}

// A value is text to the tag, however much it looks like a path or a pattern.
void TestSongTagger::storedAsGiven() {
    QFETCH(QString, container);
    const QString path = savedFixture(container);
    QVERIFY(!path.isEmpty());
    // Values that look like paths, quoting, escapes and template or shell patterns, which must be
    // stored and read back exactly as given.
    const SongTags odd =
        songTags(QStringLiteral("../../etc/passwd"), QStringLiteral("AC/DC \\ \"Quoted\" 'single'"),
                 QStringLiteral("{title} - {artist} %1 $HOME"),
                 QString::fromUtf8("..\\..\\名前/*?<>|"), 12, 2024);
    // No cover is given, so none is added and hasFrontCover stays false.
    const TagWriteResult result = writeMissingTags(path, odd, QByteArray());
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(!result.coverAdded);
    // Read back equal in every field, the track 12 and year 2024 included.
    QCOMPARE(readSongTags(path), odd);
    QVERIFY(!hasFrontCover(path));
    QVERIFY(checkAudio(path).isAudio);
}

void TestSongTagger::longTextsReadCut_data() {
    containers();
}

// A file may carry megabytes in a frame: what is read of it is cut, never within a
// surrogate pair.
void TestSongTagger::longTextsReadCut() {
    QFETCH(QString, container);
    const QString path = savedFixture(container);
    QVERIFY(!path.isEmpty());
    // 1023 'a's, then an emoji taking two UTF-16 units at 1023 and 1024, so a cut at 1024 units
    // would split it; the title is read as the 1023 'a's alone.
    const QString pairAtTheCut = QString(1023, u'a') + QStringLiteral("😀") + QString(3000, u'b');
    // The limit on reading is 1024 units: 5000 and 1025 are cut to 1024, and exactly 1024 is kept
    // whole.
    const SongTags longTags = songTags(pairAtTheCut, QString(5000, u'c'), QString(1025, u'd'),
                                       QString(1024, u'e'), 1, 2024);
    const TagWriteResult result = writeMissingTags(path, longTags, QByteArray());
    QVERIFY2(result.ok, qPrintable(result.error));
    const SongTags read = readSongTags(path);
    QCOMPARE(read.title, QString(1023, u'a'));
    QCOMPARE(read.artist, QString(1024, u'c'));
    QCOMPARE(read.album, QString(1024, u'd'));
    QCOMPARE(read.albumArtist, QString(1024, u'e'));
}

// ID3v1 is not made, and one the file has is left byte for byte; its title is copied into
// the ID3v2 tag, where players look first.
void TestSongTagger::mp3Id3v1StaysAsItIs() {
    // The mp3 id3v1 fixture ends in a 128-byte ID3v1 trailer starting with "TAG".
    const QString path = savedFixture("mp3 id3v1");
    const QByteArray before = test::fileBytes(path);
    QVERIFY(before.right(128).startsWith("TAG"));
    const TagWriteResult result = writeMissingTags(path, pageTags(), CoverA);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QByteArray after = test::fileBytes(path);
    // The trailer is byte for byte what it was, and an ID3v2.4 tag now starts the file.
    QCOMPARE(after.right(128), before.right(128));
    QVERIFY(after.startsWith(QByteArray("ID3\x04", 4)));
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    QVERIFY(file.hasID3v1Tag());
    // The title came from the ID3v1 tag, and the album from the page.
    QCOMPARE(qs(file.ID3v2Tag()->title()), QStringLiteral("Own Title"));
    QCOMPARE(qs(file.ID3v2Tag()->album()), pageTags().album);
}

// The tags are written; the cover, being no JPEG, is not.
void TestSongTagger::coverThatIsNoJpeg() {
    const QString path = savedFixture("flac");
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // Each of these three covers is refused. With no fields to fill, the file is not written at
    // all.
    for (const QByteArray &cover :
         {png, QByteArray("<html>not found</html>"), QByteArray::fromHex("ffd8ffd9")}) {
        const TagWriteResult result = writeMissingTags(path, SongTags(), cover);
        QVERIFY(result.ok);
        QVERIFY(!result.changed);
    }
    // With fields to fill, the tags are written but the cover is still left out.
    const TagWriteResult result = writeMissingTags(path, pageTags(), png);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.changed);
    QVERIFY(!result.coverAdded);
    QVERIFY(!hasFrontCover(path));
    QCOMPARE(readSongTags(path).title, pageTags().title);
}

void TestSongTagger::hostile_data() {
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray flac = m_audio.value("flac");
    const QByteArray mp3 = m_audio.value("mp3 tagged");
    // The ID3v2 tag's size is four syncsafe bytes at 6 to 9, 7 bits each, plus the 10-byte header:
    // bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, and the tag ends at 267.
    qsizetype id3v2End = 10;
    for (int i = 6; i < 10; ++i)
        id3v2End += qsizetype(quint8(mp3.at(i))) << (7 * (9 - i));
    // Walks the FLAC metadata blocks from just after "fLaC". Each has a kind byte whose 0x80 bit
    // marks the last block, then a 24-bit length. A lone 34-byte STREAMINFO ends at 4 + 4 + 34 =
    // 42, where the frames begin.
    qsizetype flacAudio = 4;
    for (;;) {
        const auto kind = quint8(flac.at(flacAudio));
        flacAudio += 4 + ((quint8(flac.at(flacAudio + 1)) << 16) |
                          (quint8(flac.at(flacAudio + 2)) << 8) | quint8(flac.at(flacAudio + 3)));
        if (kind & 0x80)
            break;
    }
    const QByteArray m4a = m_audio.value("m4a");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("HTML") << QByteArray("<!DOCTYPE html><html><body>链接已过期</body></html>\n");
    QTest::newRow("random bytes") << test::randomBytes(65536, 19);
    QTest::newRow("ID3v1 tag only") << QByteArray("TAG") + QByteArray(125, ' ');
    QTest::newRow("APE tag only") << QByteArray("APETAGEX") + QByteArray(24, '\0');
    QTest::newRow("MP3 that is all ID3v2") << mp3.left(id3v2End);
    // Half the tag's length, so the header claims more than the file holds.
    QTest::newRow("ID3v2 claiming more than the file") << mp3.left(id3v2End / 2);
    // 30 bytes end inside the first metadata block's header and body.
    QTest::newRow("FLAC cut in its header") << flac.left(30);
    QTest::newRow("FLAC headers, no frames") << flac.left(flacAudio);
    QTest::newRow("M4A cut in its media") << m4a.left(m4a.size() / 2);
    // Cuts off the whole mdat, payload and 8-byte header, so the file ends right after the movie.
    QTest::newRow("M4A without its media") << m4a.left(m4a.size() - mp4Media(m4a).media.size() - 8);
    // 76 bytes are the magic, version, descriptor and header, with no frames.
    QTest::newRow("APE header only") << m_audio.value("ape").left(76);
    // Only the first 44 bytes of the WAV are kept.
    QTest::newRow("WAV cut after its header") << m_audio.value("wav").left(44);
}

// Anything that is not audio is refused as it is: not grown, not written at all.
void TestSongTagger::hostile() {
    QFETCH(QByteArray, bytes);
    // Every row is saved with an .mp3 suffix, so the file's name cannot steer what the tagger
    // makes of it.
    const QString path = saved(bytes, QStringLiteral("song.mp3"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(readSongTags(path), SongTags());
    QVERIFY(!hasFrontCover(path));
    const TagWriteResult result = writeMissingTags(path, pageTags(), CoverA);
    QVERIFY(!result.ok);
    QVERIFY(!result.changed);
    QVERIFY(!result.coverAdded);
    QVERIFY(!result.error.isEmpty());
    // Refused means byte for byte as it came: neither grown nor rewritten.
    QVERIFY(test::fileBytes(path) == bytes);
}

void TestSongTagger::cutInItsAudio_data() {
    QTest::addColumn<QString>("fixture");
    for (const char *fixture : {"flac", "mp3", "mp3 tagged", "vorbis", "opus", "ape"})
        QTest::newRow(fixture) << QString::fromLatin1(fixture);
}

// Cut short in the middle of its sound, as a broken download is: whatever checkAudio
// makes of it, tagging does not crash, and grows the file by its tags at most.
void TestSongTagger::cutInItsAudio() {
    QFETCH(QString, fixture);
    const QByteArray whole = m_audio.value(fixture);
    // Half of each fixture, which cuts it in the middle of its audio.
    const QByteArray cut = whole.left(whole.size() / 2);
    const QString path = saved(cut, QStringLiteral("song"));
    const bool audio = checkAudio(path).isAudio;
    const TagWriteResult result = writeMissingTags(path, pageTags(), CoverA);
    // A failure must carry its error text; it may not fail silently.
    QVERIFY(result.ok || !result.error.isEmpty());
    // Whatever checkAudio refuses, the tagger must refuse too, and leave the file untouched.
    if (!audio)
        QVERIFY(!result.ok && test::fileBytes(path) == cut);
    // Grows by at most twice the cover plus 73728 bytes, the bound fillsEmpty uses.
    QVERIFY(QFileInfo(path).size() <= cut.size() + 2 * CoverA.size() + 72 * 1024);
    if (result.ok)
        QCOMPARE(readSongTags(path).album, pageTags().album);
}

void TestSongTagger::missingFile() {
    // The tagger must fail on a missing file and must not create it.
    const QString path = m_dir.filePath(QStringLiteral("no such file"));
    const TagWriteResult result = writeMissingTags(path, pageTags(), CoverA);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readSongTags(path), SongTags());
}

// A tag that outgrows its room on a disk with no room for it: the file stays as it came,
// whole and untagged, and is not taken for spoiled.
void TestSongTagger::fullDisk() {
    const QString folder = m_dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(folder));
    // A 512 KiB disk mounted on the folder; without the rights to mount it, the test is skipped.
    test::SmallDisk disk(folder, 512 * 1024);
    if (!disk.mounted())
        QSKIP("mounting a small disk needs root");
    const QByteArray song = m_audio.value("flac");
    const QString path = QDir(folder).filePath(QStringLiteral("song.part"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(song) == song.size());
    file.close();
    // All but a few kilobytes taken, fewer than the cover needs.
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    // Leaves 8 KiB free, less than the cover below needs.
    const qint64 room = QStorageInfo(folder).bytesAvailable() - 8 * 1024;
    QVERIFY(room > 0 && filler.write(QByteArray(room, 'x')) == room);
    filler.close();

    // Far more than a FLAC file's padding holds.
    const QByteArray cover = CoverA + QByteArray(128 * 1024, '\0');
    const TagWriteResult result = writeMissingTags(path, pageTags(), cover);
    QVERIFY(!result.ok);
    QVERIFY(!result.spoiled);
    QVERIFY(test::fileBytes(path) == song);
    // Only the song and the filler remain; no temporary file is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestSongTagger::filledFromKnownOnly_data() {
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("filled");

    // A character that shows nothing, used both as a blank own value and as a blank fallback.
    const QString zeroWidthSpace(QChar(0x200B));
    QTest::newRow("own known") << "Own"
                               << "Page"
                               << "Own";
    QTest::newRow("own empty") << ""
                               << "Page"
                               << "Page";
    // Rows whose own text shows nothing (empty, dots, a zero-width space, blanks with a bidi
    // override) take the page's, while a dot inside a word and full-width dots count as known.
    // When both are blank, the own value stays.
    QTest::newRow("own dots") << "..."
                              << "Page"
                              << "Page";
    QTest::newRow("own a zero-width space") << zeroWidthSpace << "Page"
                                            << "Page";
    QTest::newRow("own blanks and a bidi override") << QStringLiteral(" \u202E\t. ") << "Page"
                                                    << "Page";
    QTest::newRow("own a dot in a word") << "a.b"
                                         << "Page"
                                         << "a.b";
    QTest::newRow("own full-width dots")
        << QStringLiteral("．．．") << "Page" << QStringLiteral("．．．");
    QTest::newRow("both blank: own kept") << "..." << zeroWidthSpace << "...";
    QTest::newRow("fallback blank") << ""
                                    << "..."
                                    << "";
}

// A tag that shows nothing is no tag: the page's stands in for it.
void TestSongTagger::filledFromKnownOnly() {
    QFETCH(QString, own);
    QFETCH(QString, fallback);
    QFETCH(QString, filled);
    SongTags tags;
    tags.title = own;
    tags.artist = own;
    tags.album = own;
    tags.albumArtist = own;
    SongTags page;
    page.title = fallback;
    page.artist = fallback;
    page.album = fallback;
    page.albumArtist = fallback;
    // Each of the four text fields goes through the same rule, so all must come out as `filled`.
    const SongTags result = filledFrom(tags, page);
    QCOMPARE(result.title, filled);
    QCOMPARE(result.artist, filled);
    QCOMPARE(result.album, filled);
    QCOMPARE(result.albumArtist, filled);
}

void TestSongTagger::tagNumberPairs_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<TagNumberPair>>("pair");
    using Pair = std::optional<TagNumberPair>;
    // Surrounding blanks and a leading zero are allowed, a missing number or total is 0, and at
    // most nine digits are taken. Letters, words, signs, a second slash and full-width digits give
    // no pair at all.
    QTest::newRow("blank") << u" "_s << Pair(TagNumberPair{});
    QTest::newRow("a number") << u"05"_s << Pair(TagNumberPair{5, 0});
    QTest::newRow("with its total, spaced") << u" 5 / 12 "_s << Pair(TagNumberPair{5, 12});
    QTest::newRow("a total alone") << u"/12"_s << Pair(TagNumberPair{0, 12});
    QTest::newRow("a slash and nothing") << u"5/"_s << Pair(TagNumberPair{5, 0});
    QTest::newRow("nine digits") << u"999999999/1"_s << Pair(TagNumberPair{999999999, 1});
    QTest::newRow("ten digits") << u"1234567890"_s << Pair();
    QTest::newRow("a side") << u"A1"_s << Pair();
    QTest::newRow("in words") << u"5 of 12"_s << Pair();
    QTest::newRow("negative") << u"-1"_s << Pair();
    QTest::newRow("two slashes") << u"5/12/1"_s << Pair();
    QTest::newRow("full-width digits") << u"５"_s << Pair();
}

// What a tag's own text says of its number and total; anything else is text to keep.
void TestSongTagger::tagNumberPairs() {
    QFETCH(QString, text);
    QFETCH(std::optional<TagNumberPair>, pair);
    const std::optional<TagNumberPair> read = parseTagNumberPair(text);
    // Presence is compared first, so the value is compared only when a pair was expected and read.
    QCOMPARE(read.has_value(), pair.has_value());
    if (pair)
        QVERIFY(*read == *pair);
}

void TestSongTagger::trackAndDisc_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("ownTrack");
    QTest::addColumn<QString>("ownDisc");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("trackTotal");
    QTest::addColumn<int>("disc");
    QTest::addColumn<int>("discTotal");
    QTest::addColumn<QString>("expectedTrack");
    QTest::addColumn<QString>("expectedDisc");
    // Each case gives the file's own text, the page's numbers and what the file must hold
    // afterward. An own "5" equal to the page's track gains the total 12, while an own "3" differs
    // and stays alone. A total of 1000 (over 999) or a disc total of 2 below disc 3 is dropped.
    // "/12" gains the page's 5, but "/4" stays, since 5 is above 4.
    const struct {
        const char *name;
        QString ownTrack, ownDisc;
        int track, trackTotal, disc, discTotal;
        QString expectedTrack, expectedDisc;
        // The file's own is no number: text an MP4 pair cannot hold, and a TRCK TagLib does not
        // keep in an MP3.
        bool textual;
    } cases[] = {
        {"untagged", "", "", 5, 12, 1, 2, "5/12", "1/2", false},
        {"own numbers, the page's: totals added", "5", "1", 5, 12, 1, 2, "5/12", "1/2", false},
        {"own numbers, others: kept alone", "3", "2", 5, 12, 1, 2, "3", "2", false},
        {"own totals kept", "5/10", "1/3", 5, 12, 1, 2, "5/10", "1/3", false},
        {"a total alone gains its number", "/12", "", 5, 12, 0, 0, "5/12", "", true},
        {"a total alone, a number above it", "/4", "", 5, 12, 0, 0, "/4", "", true},
        {"totals over 999 or under the number", "", "", 5, 1000, 3, 2, "5", "3", false},
        {"no disc on the page, a total alone", "", "", 7, 0, 0, 2, "7", "", false},
        {"a padded number keeps its digits", "05", "", 5, 12, 0, 0, "05/12", "", false},
        {"a side's name is no number", "A1", "", 1, 12, 0, 0, "A1", "", true},
        {"zero is the file's own", "0", "", 5, 12, 0, 0, "0", "", true},
    };
    // The textual cases run only where the container can keep text, which excludes m4a and mp3.
    for (const char *container : {"mp3", "flac", "vorbis", "opus", "wav", "m4a", "ape"})
        for (const auto &c : cases)
            if (!c.textual || (qstrcmp(container, "m4a") != 0 && qstrcmp(container, "mp3") != 0))
                QTest::addRow("%s: %s", container, c.name)
                    << QString::fromLatin1(container) << c.ownTrack << c.ownDisc << c.track
                    << c.trackTotal << c.disc << c.discTotal << c.expectedTrack << c.expectedDisc;
}

// Track and disc go with their totals the way each format's players read them; the file's
// own numbers stay, and gain a total only where it is theirs.
void TestSongTagger::trackAndDisc() {
    QFETCH(QString, container);
    QFETCH(QString, ownTrack);
    QFETCH(QString, ownDisc);
    QFETCH(int, track);
    QFETCH(int, trackTotal);
    QFETCH(int, disc);
    QFETCH(int, discTotal);
    QFETCH(QString, expectedTrack);
    QFETCH(QString, expectedDisc);
    const bool m4a = container == "m4a";
    // An MP4 pair has no text of its own: "05" is 5.
    const auto asHeld = [m4a](const QString &text) {
        const auto pair = parseTagNumberPair(text);
        return m4a && pair && pair->number > 0 ? tagNumberPairText(*pair) : text;
    };

    SongTags wanted;
    wanted.track = track;
    wanted.trackTotal = trackTotal;
    wanted.disc = disc;
    wanted.discTotal = discTotal;
    // Written directly, and as the file-check helper does it: the file's tags filled first.
    for (const bool filledFirst : {false, true}) {
        const QString path = savedFixture(container);
        QVERIFY(!path.isEmpty());
        const NativeNumbers nativeTrack(path, container, false);
        const NativeNumbers nativeDisc(path, container, true);
        if (!ownTrack.isEmpty())
            QVERIFY(nativeTrack.write(ownTrack));
        if (!ownDisc.isEmpty())
            QVERIFY(nativeDisc.write(ownDisc));
        // In the second pass, the file's tags are merged into the page's by filledFrom before
        // writing.
        const SongTags given = filledFirst ? filledFrom(readSongTags(path), wanted) : wanted;

        const TagWriteResult result = writeMissingTags(path, given, QByteArray());
        QVERIFY2(result.ok, qPrintable(result.error));
        // Changed exactly when what the file holds afterward differs from what it had, each
        // compared as the format holds it.
        QCOMPARE(result.changed, asHeld(expectedTrack) != asHeld(ownTrack) ||
                                     asHeld(expectedDisc) != asHeld(ownDisc));
        QCOMPARE(nativeTrack.read(), asHeld(expectedTrack));
        QCOMPARE(nativeDisc.read(), asHeld(expectedDisc));

        const SongTags read = readSongTags(path);
        // Text that does not parse, such as "A1", is expected to read as 0 for both number and
        // total.
        const TagNumberPair readTrack = parseTagNumberPair(expectedTrack).value_or(TagNumberPair{});
        const TagNumberPair readDisc = parseTagNumberPair(expectedDisc).value_or(TagNumberPair{});
        QCOMPARE(read.track, readTrack.number);
        QCOMPARE(read.trackTotal, readTrack.total);
        QCOMPARE(read.disc, readDisc.number);
        QCOMPARE(read.discTotal, readDisc.total);

        // Nothing more to write the second time.
        const QByteArray tagged = test::fileBytes(path);
        // The same tags again must write nothing, and the audio must still be audio.
        const TagWriteResult again = writeMissingTags(path, given, QByteArray());
        QVERIFY(again.ok && !again.changed);
        QVERIFY(test::fileBytes(path) == tagged);
        QVERIFY(checkAudio(path).isAudio);
    }
}

QTEST_GUILESS_MAIN(TestSongTagger)
#include "tst_songtagger.moc"
void TestSongTagger::lyrics_data() {
    containers();
}

// Lyrics go into the tag each format's players read them from, whole; the file's own lyrics
// are never replaced, whatever else is written beside them.
void TestSongTagger::lyrics() {
    QFETCH(QString, container);
    const QString path = savedFixture(container);
    QVERIFY(!path.isEmpty());
    // Two lines at one timestamp, CJK text and an emoji, all to be stored and read back whole.
    const QString lrc = QStringLiteral("[00:01.00]Hello\n[00:01.00]你好\n[00:02.50]World 😀\n");
    // The fourth argument gives the lyrics; there are no tags or cover, so the lyrics alone make
    // the change.
    const TagWriteResult result = writeMissingTags(path, SongTags(), QByteArray(), lrc);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.changed && result.lyricsAdded);
    QCOMPARE(nativeLyrics(path, container), lrc);
    QVERIFY(checkAudio(path).isAudio);

    // Other lyrics alone change nothing; with fields to fill, the fields are written and the
    // lyrics stay.
    const QByteArray tagged = test::fileBytes(path);
    // Different lyrics with nothing else to write leave the file as it was.
    const TagWriteResult same = writeMissingTags(path, SongTags(), QByteArray(), u"other"_s);
    QVERIFY(same.ok && !same.changed && !same.lyricsAdded);
    QVERIFY(test::fileBytes(path) == tagged);
    // The page's fields are written, while the file's lyrics stay and "other" is not added.
    const TagWriteResult filled = writeMissingTags(path, pageTags(), QByteArray(), u"other"_s);
    QVERIFY2(filled.ok, qPrintable(filled.error));
    QVERIFY(filled.changed && !filled.lyricsAdded);
    QCOMPARE(nativeLyrics(path, container), lrc);
    QCOMPARE(readSongTags(path).album, pageTags().album);

    // Blank lyrics are none.
    const QString untouched = savedFixture(container);
    const TagWriteResult blank =
        writeMissingTags(untouched, SongTags(), QByteArray(), QStringLiteral(" \n "));
    QVERIFY(blank.ok && !blank.changed && !blank.lyricsAdded);
}

// An MP3 whose only lyrics are time-synced (SYLT) has lyrics: none are added.
void TestSongTagger::syncedLyricsAreLyrics() {
    const QString path = savedFixture("mp3");
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
        // A SYLT frame with a single line at time 1000 and no USLT frame.
        auto *frame = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList lines;
        lines.append(TagLib::ID3v2::SynchronizedLyricsFrame::SynchedText(1000, "Own"));
        frame->setSynchedText(lines);
        file.ID3v2Tag(true)->addFrame(frame);
        // Saves the ID3v2 tag so that the tagger finds the synced lyrics in it.
        QVERIFY(file.save(TagLib::MPEG::File::ID3v2));
    }
    const TagWriteResult result = writeMissingTags(path, pageTags(), QByteArray(), u"Page's"_s);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(!result.lyricsAdded);
    // No USLT frame was added beside the SYLT one.
    QCOMPARE(nativeLyrics(path, "mp3"), QStringLiteral("(0 USLT frames)"));
}
