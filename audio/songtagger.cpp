// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/songtagger.h"

#include "audio/audiocheck.h"
#include "audio/openedtagfile.h"
#include "audio/tagnumberpair.h"
#include "cover/jpegheader.h"
#include "strings/boundedtext.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace quavrel {

namespace {

// A cover larger than this is no page's front cover; FLAC could not hold much more anyway.
constexpr qsizetype MaxCoverBytes = 8 * 1024 * 1024;

TagKind kindOf(const AudioCheck &audio) {
    return audio.isAudio ? audioFormatTagKind(audio.format) : TagKind::None;
}

// A value as a tag would hold it; empty when unknown. A NUL would end or split it in
// most tags, so none is kept; everything else is stored as it is.
QString wantedValue(const SongTags &tags, TagField field) {
    QString text;
    switch (field) {
    case TagField::Title:
        text = tags.title;
        break;
    case TagField::Artist:
        text = tags.artist;
        break;
    case TagField::Album:
        text = tags.album;
        break;
    case TagField::AlbumArtist:
        text = tags.albumArtist;
        break;
    case TagField::Track:
        return tagNumberPairText(boundedTagPair({tags.track, tags.trackTotal}));
    case TagField::Disc:
        return tagNumberPairText(boundedTagPair({tags.disc, tags.discTotal}));
    case TagField::Year:
        return tags.year <= 9999 ? tagNumber(tags.year) : QString();
    case TagField::Lyrics:
        return {}; // given on their own
    }
    text.remove(QChar(u'\0'));
    return text.trimmed().isEmpty() ? QString() : text;
}

QString ownValue(const std::vector<TagLib::Tag *> &tags, TagField field) {
    for (TagLib::Tag *tag : tags) {
        QString value;
        switch (field) {
        case TagField::Title:
            value = fromTagLib(tag->title());
            break;
        case TagField::Artist:
            value = fromTagLib(tag->artist());
            break;
        case TagField::Album:
            value = fromTagLib(tag->album());
            break;
        case TagField::AlbumArtist:
        case TagField::Disc:
        case TagField::Lyrics:
            value = rawFieldOf(tag, field);
            break;
        case TagField::Track:
            // With its total where the tag holds one; ID3v1 and RIFF INFO have the number only.
            value = rawFieldOf(tag, field);
            if (value.trimmed().isEmpty())
                value = tagNumber(int(tag->track()));
            break;
        case TagField::Year:
            value = tagNumber(int(tag->year()));
            break;
        }
        if (!value.trimmed().isEmpty())
            return value;
    }
    return {};
}

bool isPair(TagField field) {
    return field == TagField::Track || field == TagField::Disc;
}

// What the written tag is to hold for a track or disc, given what it holds (`tagText`), the
// file's own value in whichever of its tags has one, and the wanted pair; nullopt for no
// change. The file's pair is completed by completedTagPair; a number the tag holds as text of
// its own ("A1", "5 of 12") stays as it is, and so does its way of writing a number ("05"
// becomes "05/12"). `added` tells whether the file gains anything it did not have.
std::optional<QString> pairToWrite(const QString &tagText, const QString &ownText,
                                   const QString &wantedText, bool &added) {
    const bool inTag = !tagText.trimmed().isEmpty();
    const QString base = inTag ? tagText.trimmed() : ownText.trimmed();
    if (base.isEmpty()) {
        added = !wantedText.isEmpty();
        return added ? std::optional(wantedText) : std::nullopt;
    }
    // "0" or "/" is the file's own text too, though no number.
    if (const std::optional<TagNumberPair> own = parseTagNumberPair(base);
        own && (own->number > 0 || own->total > 0)) {
        const TagNumberPair wanted = parseTagNumberPair(wantedText).value_or(TagNumberPair{});
        const TagNumberPair completed = completedTagPair(*own, wanted);
        if (completed != *own) {
            added = true;
            if (completed.number == own->number && !base.contains(u'/'))
                return base + u'/' + QString::number(completed.total);
            return tagNumberPairText(completed);
        }
    }
    added = false;
    return inTag ? std::nullopt : std::optional(base);
}

TagWriteResult failed(const QString &why) {
    TagWriteResult result;
    result.error = why;
    return result;
}

// Writes what is missing; whether the file is still its audio is judged by the caller.
TagWriteResult write(int fd, const AudioCheck &before, const SongTags &wanted,
                     const QByteArray &coverJpeg, const QString &lyrics) {
    const TagKind kind = kindOf(before);
    if (kind == TagKind::None)
        return failed(QStringLiteral("not an audio file"));

    TagWriteResult result;
    {
        const std::unique_ptr<OpenedTagFile> opened = openTagFile(fd, kind, true);
        if (!opened->stream->isOpen())
            return failed(QStringLiteral("cannot be opened"));
        if (opened->stream->readOnly())
            return failed(QStringLiteral("cannot be written"));
        if (!opened->valid())
            return failed(QStringLiteral("TagLib cannot read its tags"));

        const std::vector<TagLib::Tag *> own = ownTags(*opened);
        const bool hadCover = holdsFrontCover(*opened);
        const JpegSize size = jpegSize(coverJpeg);
        const bool cover = !hadCover && kind != TagKind::Ape && size.width > 0 && size.height > 0 &&
                           coverJpeg.size() <= MaxCoverBytes;

        // What the file has stays; what it has in another tag than the one written is
        // copied into it, so that a player reading only that one sees it too.
        struct Change {
            TagField field;
            QString value;
            bool added;
        };
        std::vector<Change> changes;
        int added = 0;
        const std::unique_ptr<TagTarget> target = tagTargetOf(*opened);
        for (const TagField field : TagFields) {
            const QString ownText = ownValue(own, field);
            const QString wantedText = wantedValue(wanted, field);
            if (isPair(field)) {
                bool pairAdded = false;
                if (const auto value =
                        pairToWrite(target->raw(field), ownText, wantedText, pairAdded)) {
                    target->set(field, *value);
                    added += pairAdded ? 1 : 0;
                }
                continue;
            }
            if (ownText.isEmpty() && wantedText.isEmpty())
                continue;
            changes.push_back({field, ownText.isEmpty() ? wantedText : ownText, ownText.isEmpty()});
        }
        for (const Change &change : changes) {
            // The written tag's own value stays, even one that reads as no number.
            if (!target->raw(change.field).trimmed().isEmpty())
                continue;
            if (change.added)
                ++added;
            target->set(change.field, change.value);
        }
        // Lyrics the file has, in any of its tags, stay its own: none are added beside them.
        const QString lyricsText = QString(lyrics).remove(QChar(u'\0'));
        const bool addLyrics = !lyricsText.trimmed().isEmpty() &&
                               ownValue(own, TagField::Lyrics).isEmpty() &&
                               target->raw(TagField::Lyrics).trimmed().isEmpty();
        if (addLyrics)
            target->set(TagField::Lyrics, lyricsText);
        if (added == 0 && !cover && !addLyrics) {
            result.ok = true;
            return result;
        }
        if (cover)
            addFrontCover(*opened, coverJpeg, size);
        if (!saveTags(*opened))
            return failed(QStringLiteral("TagLib could not save the tags"));
        result.changed = true;
        result.coverAdded = cover;
        result.lyricsAdded = addLyrics;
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
    const std::unique_ptr<OpenedTagFile> opened = openTagFile(fd, kind, false);
    if (!opened->valid())
        return {};
    const std::vector<TagLib::Tag *> own = ownTags(*opened);
    Inspected result;
    result.tags.title = boundedText(ownValue(own, TagField::Title));
    result.tags.artist = boundedText(ownValue(own, TagField::Artist));
    result.tags.album = boundedText(ownValue(own, TagField::Album));
    result.tags.albumArtist = boundedText(ownValue(own, TagField::AlbumArtist));
    const auto pairOf = [&](TagField field) {
        return parseTagNumberPair(ownValue(own, field)).value_or(TagNumberPair{});
    };
    const TagNumberPair track = pairOf(TagField::Track);
    const TagNumberPair disc = pairOf(TagField::Disc);
    result.tags.track = track.number;
    result.tags.trackTotal = track.total;
    result.tags.disc = disc.number;
    result.tags.discTotal = disc.total;
    result.tags.year = ownValue(own, TagField::Year).toInt();
    result.frontCover = holdsFrontCover(*opened);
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

TagWriteResult writeMissingTagsFile(int fd, const SongTags &wanted, const QByteArray &coverJpeg,
                                    const QString &lyrics) {
    const AudioCheck before = checkAudioFile(fd);
    TagWriteResult result;
    try {
        result = write(fd, before, wanted, coverJpeg, lyrics);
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
    return onFile(path, O_RDONLY,
                  [](int fd) { return fd < 0 ? SongTags{} : readSongTagsFile(fd); });
}

bool hasFrontCover(const QString &path) {
    return onFile(path, O_RDONLY, [](int fd) { return fd >= 0 && hasFrontCoverFile(fd); });
}

TagWriteResult writeMissingTags(const QString &path, const SongTags &wanted,
                                const QByteArray &coverJpeg, const QString &lyrics) {
    return onFile(path, O_RDWR, [&](int fd) {
        return fd < 0 ? failed(QStringLiteral("cannot be opened"))
                      : writeMissingTagsFile(fd, wanted, coverJpeg, lyrics);
    });
}

} // namespace quavrel
