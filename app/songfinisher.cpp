// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/songfinisher.h"

#include "app/songfacts.h"
#include "app/songpagetags.h"
#include "audio/audiocheck.h"
#include "audio/audioquality.h"
#include "audio/songname.h"
#include "filecheck/filecheckclient.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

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

DownloadManager::FileVerdict refused(const char *why) {
    DownloadManager::FileVerdict verdict;
    verdict.accepted = false;
    verdict.refusal = utf8(why);
    return verdict;
}

// The partial file is ours, but its name is in a folder others may write to: never follow a
// link planted there, and hand the helper the file itself, not a name to open.
class OpenFile {
public:
    explicit OpenFile(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)) {}
    ~OpenFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

DownloadManager::FileVerdict finishSong(FileCheckClient &files, const QString &path,
                                        const Download::Song &song) {
    const bool hasFacts = song.facts.canConvert<SongFacts>();
    const auto facts = hasFacts ? song.facts.value<SongFacts>() : SongFacts();
    filecheck::ExamineRequest request;
    if (hasFacts) {
        request.fill = true;
        request.wanted = songPageTags(facts);
        request.coverJpeg = facts.cover ? facts.cover->bytes() : QByteArray();
    }
    const OpenFile file(path);
    if (file.fd() < 0)
        return refused(ui::FileNotSaved);
    const std::optional<filecheck::ExamineReply> examined = files.examine(file.fd(), request);
    if (!examined)
        return refused(ui::FileUnreadable);
    const AudioCheck &audio = examined->audio;
    if (!audio.isAudio)
        return refused(ui::NotAudio);

    DownloadManager::FileVerdict verdict;
    verdict.quality = qualityLine(audio);
    verdict.warning = belowRateWarning(audio, song.rate);
    if (!hasFacts)
        return verdict;

    const SongTags &tags = examined->tags;
    const TagWriteResult &written = examined->written;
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
                     fields, extensionFor(audio));
    if (facts.ownFolder)
        verdict.subfolder = albumFolderName(tags.albumArtist, tags.album);
    return verdict;
}

} // namespace quavrel
