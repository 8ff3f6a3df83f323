// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/songfinisher.h"

#include "app/songfacts.h"
#include "app/songpagetags.h"
#include "audio/audiocheck.h"
#include "audio/audioformat.h"
#include "audio/audioquality.h"
#include "audio/songname.h"
#include "filecheck/filecheckclient.h"
#include "lyrics/lyricschoice.h"
#include "page/pagemetadata.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavrel {

namespace {

DownloadManager::FileVerdict refused(const char *why) {
    DownloadManager::FileVerdict verdict;
    verdict.accepted = false;
    verdict.refusal = utf8(why);
    return verdict;
}

// A song's file is in a folder others may write to: never follow a link planted there, never
// wait on a pipe put in its place, and hand the helper the file itself, not a name to open.
class OpenFile {
public:
    OpenFile(const QString &path, int access)
        : m_fd(::open(QFile::encodeName(path).constData(),
                      access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
        struct stat file {};
        if (m_fd >= 0 && (::fstat(m_fd, &file) != 0 || !S_ISREG(file.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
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

// What the library keeps of the file's sound.
SoundRecord soundOf(const AudioCheck &audio) {
    SoundRecord sound;
    sound.lengthMs = audio.lengthMs;
    const SpectrumCheck &spectrum = audio.spectrum;
    if (!audio.lossless || !spectrum.measured)
        return sound;
    sound.verdict = spectrum.suspectedTranscode ? SoundRecord::Verdict::SuspectedTranscode
                                                : SoundRecord::Verdict::Lossless;
    sound.cutoffHz = spectrum.cutoffHz;
    sound.sampleRateHz = spectrum.sampleRateHz;
    sound.bandsDb = spectrum.bandsDb;
    return sound;
}

// What the file an upgrade would replace holds; nothing known when it cannot be read.
AudioCheck savedAudio(FileCheckClient &files, const QString &path) {
    const OpenFile file(path, O_RDONLY);
    const auto examined = files.examine(file.fd(), {});
    return examined ? examined->audio : AudioCheck{};
}

} // namespace

DownloadManager::FileVerdict finishSong(FileCheckClient &files, const QString &path,
                                        const Download::Song &song) {
    const bool hasFacts = song.facts.canConvert<SongFacts>();
    const auto facts = hasFacts ? song.facts.value<SongFacts>() : SongFacts();
    filecheck::ExamineRequest request;
    const PageMetadata report = hasFacts ? readPageMetadata(facts.page->bytes()) : PageMetadata();
    const SongPage page = hasFacts ? songPage(facts, report) : SongPage();
    if (hasFacts) {
        request.fill = true;
        request.wanted = page.tags;
        // A song page's own: a list's page does not say which of its songs they would be.
        if (!facts.listed)
            request.lyrics = chooseLyrics(report.lyrics, facts.lyricsTranslation);
        request.coverJpeg = facts.cover ? facts.cover->bytes() : QByteArray();
    }
    const OpenFile file(path, O_RDWR);
    if (file.fd() < 0)
        return refused(ui::FileNotSaved);
    const std::optional<filecheck::ExamineReply> examined = files.examine(file.fd(), request);
    if (!examined)
        return refused(ui::FileUnreadable);
    const AudioCheck &audio = examined->audio;
    if (!audio.isAudio)
        return refused(ui::NotAudio);
    // A preview handed out for the song is no song, whatever else it is.
    if (const QString clip = trialClipRefusal(audio, page.onPage.lengthMs); !clip.isEmpty()) {
        DownloadManager::FileVerdict verdict;
        verdict.accepted = false;
        verdict.refusal = clip;
        verdict.quality = utf8(ui::TrialClipQuality);
        verdict.lowerRateMayHelp = true;
        return verdict;
    }

    DownloadManager::FileVerdict verdict;
    verdict.quality = qualityLine(audio);
    verdict.extension = audioFormatExtension(audio.format);
    verdict.warning = belowRateWarning(audio, song.rate);
    verdict.sound = soundOf(audio);
    if (!hasFacts)
        return verdict;
    // Judged by what both files hold, not by the rate asked: a service may answer less.
    if (!facts.replaces.isEmpty()) {
        verdict.oldKeptBecause = upgradeRefusal(audio, savedAudio(files, facts.replaces));
        verdict.replacesOld = verdict.oldKeptBecause.isEmpty();
    }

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
    fields.trackTotal = page.onPage.trackTotal;
    fields.disc = page.onPage.disc;
    const QString nameTemplate = facts.trackNames && page.tags.track > 0 ? albumSongNameTemplate()
                                 : facts.nameTemplate.isEmpty()          ? defaultSongNameTemplate()
                                                                         : facts.nameTemplate;
    verdict.fileName = songFileName(nameTemplate, fields, verdict.extension);
    if (facts.ownFolder)
        verdict.subfolder = albumFolderName(tags.albumArtist, tags.album);
    // Time-synced lyrics go beside the song too, unless the file has lyrics of its own
    // (tagged, yet the page's were not added): a player would show the .lrc instead.
    const bool ownLyrics = written.ok && !written.lyricsAdded;
    if (request.lyrics.timed && !ownLyrics)
        verdict.lyricsFile = lyricsForLength(request.lyrics, audio.lengthMs).toUtf8();
    return verdict;
}

} // namespace quavrel
