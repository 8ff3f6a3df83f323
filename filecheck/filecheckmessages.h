// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/audiocheck.h"
#include "audio/songtagger.h"
#include "audio/songtags.h"
#include "lyrics/lyricschoice.h"
#include "strings/boundedtext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quavrel::filecheck {

// What the program asks of its file-check helper, one message a job, and what it answers.
// Each request starts with its job; the answer to it is a single reply of the matching kind.
enum class Job : qint32 {
    Examine = 1, // a song's file, handed over open: what it is, its tags, filled if asked
    Cover = 2,   // a page's cover image, as bytes: the JPEG the tags take
    Probe = 3,   // tries to open a file and a socket: what the sandbox lets through
};

// No frame is larger: a cover's bytes (at most 5 MiB) and their JPEG fit many times over.
constexpr qsizetype MaxFrameBytes = 16 * 1024 * 1024;
// Texts in a reply are cut to the program's own bound before they go; a reply with a longer
// one is no reply of the helper's.
constexpr qsizetype MaxReplyTextCharacters = MaxTagLength;

struct ExamineRequest {
    // Fill the tags the file lacks from `wanted`, add `coverJpeg` when it has no cover, and
    // `lyrics` (fitted to the file's length first) when it has none.
    bool fill = false;
    SongTags wanted;
    QByteArray coverJpeg;
    ChosenLyrics lyrics; // its text within LyricsByteLimit
};

struct ExamineReply {
    AudioCheck audio;
    // The file's own tags, filled from what was wanted where asked; empty when not audio.
    SongTags tags;
    // How filling went; untouched (not ok, nothing changed) when filling was not asked.
    TagWriteResult written;
};

struct CoverReply {
    QByteArray jpeg; // empty when the image was refused
    QString error;
};

// The errno each attempt met; 0 means it went through, which a sandbox must never allow.
struct ProbeReply {
    int openError = 0;
    int socketError = 0;
};

QByteArray examineRequest(const ExamineRequest &request);
QByteArray coverRequest(const QByteArray &image);
QByteArray probeRequest();

// The helper's side: the job a request asks for, and its fields.
std::optional<Job> requestJob(QByteArrayView request);
std::optional<ExamineRequest> readExamineRequest(QByteArrayView request);
std::optional<QByteArray> readCoverRequest(QByteArrayView request);

QByteArray examineReply(const ExamineReply &reply);
QByteArray coverReply(const CoverReply &reply);
QByteArray probeReply(const ProbeReply &reply);

// The program's side. Empty for anything that is not a whole, well-formed reply of the kind
// asked for; an audio check that names no known format is no audio.
std::optional<ExamineReply> readExamineReply(QByteArrayView reply);
std::optional<CoverReply> readCoverReply(QByteArrayView reply);
std::optional<ProbeReply> readProbeReply(QByteArrayView reply);

} // namespace quavrel::filecheck
