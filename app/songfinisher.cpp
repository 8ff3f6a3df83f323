// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/songfinisher.h"

#include "app/songfacts.h"
#include "app/songpagetags.h"
#include "audio/audiocheck.h"
#include "audio/audioquality.h"
#include "audio/songname.h"
#include "audio/songtagger.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

namespace quavrel {

namespace {

// By what the bytes are, never by what the server called the file.
QString extensionFor(const AudioCheck &audio) {
    if (audio.codec == u"FLAC")
        return QStringLiteral(".flac");
    if (audio.codec == u"MP3")
        return QStringLiteral(".mp3");
    if (audio.codec == u"AAC" || audio.codec == u"ALAC")
        return QStringLiteral(".m4a");
    if (audio.codec == u"Vorbis")
        return QStringLiteral(".ogg");
    if (audio.codec == u"Opus")
        return QStringLiteral(".opus");
    if (audio.codec == u"WAV")
        return QStringLiteral(".wav");
    if (audio.codec == u"APE")
        return QStringLiteral(".ape");
    return {};
}

} // namespace

DownloadManager::FileVerdict finishSong(const QString &path, const Download::Song &song) {
    DownloadManager::FileVerdict verdict;
    const AudioCheck audio = checkAudio(path);
    if (!audio.isAudio) {
        verdict.accepted = false;
        verdict.refusal = utf8(ui::NotAudio);
        return verdict;
    }
    verdict.quality = qualityLine(audio);
    verdict.extension = extensionFor(audio);
    verdict.warning = belowRateWarning(audio, song.rate);
    if (!song.facts.canConvert<SongFacts>())
        return verdict;
    const auto facts = song.facts.value<SongFacts>();

    const SongTags tags = filledFrom(readSongTags(path), songPageTags(facts));
    const TagWriteResult written =
        writeMissingTags(path, tags, facts.cover ? facts.cover->bytes() : QByteArray());
    // Untagged is as good as it came; spoiled by a failed write (a full disk) is not kept.
    if (written.spoiled) {
        verdict.accepted = false;
        verdict.refusal = utf8(ui::FileNotSaved);
        return verdict;
    }

    verdict.tags = {tags.title, tags.artist, tags.album};
    SongNameFields fields;
    static_cast<SongTags &>(fields) = tags;
    fields.quality = verdict.quality;
    fields.id = facts.id;
    verdict.fileName =
        songFileName(facts.nameTemplate.isEmpty() ? defaultSongNameTemplate() : facts.nameTemplate,
                     fields, verdict.extension);
    if (facts.ownFolder)
        verdict.subfolder = albumFolderName(tags.albumArtist, tags.album);
    return verdict;
}

} // namespace quavrel
