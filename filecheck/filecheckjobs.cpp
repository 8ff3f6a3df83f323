// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/filecheckjobs.h"

#include "audio/audiocheck.h"
#include "audio/songtagger.h"
#include "cover/coverimage.h"
#include "filecheck/filecheckmessages.h"
#include "filecheck/spectrumanalysis.h"
#include "lyrics/lyricschoice.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quavrel::filecheck {

namespace {

// The sound is checked first, and the tags are read only for a file found to be audio, so a file
// that is not audio leaves `tags` and `written` at their defaults. With `fill` set, the wanted
// tags are merged into the file's own, and the merged set is both written and returned, with the
// lyrics fitted to the measured length.
QByteArray examine(const ExamineRequest &request, int fd) {
    ExamineReply reply;
    reply.audio = checkAudioFile(fd);
    // Before any tag is written: the sound is judged as it came.
    if (reply.audio.isAudio && reply.audio.lossless)
        reply.audio.spectrum = analyseSpectrum(fd, reply.audio.format, reply.audio.lengthMs);
    if (reply.audio.isAudio) {
        reply.tags = readSongTagsFile(fd);
        if (request.fill) {
            reply.tags = filledFrom(reply.tags, request.wanted);
            reply.written = writeMissingTagsFile(
                fd, reply.tags, request.coverJpeg,
                lyricsForLength(request.lyrics, reply.audio.lengthMs));
        }
    }
    return examineReply(reply);
}

// A refused image still gets a reply: `coverJpeg` leaves `jpeg` empty and puts its reason in
// `error`.
QByteArray cover(const QByteArray &image) {
    CoverReply reply;
    reply.jpeg = coverJpeg(image, &reply.error);
    return coverReply(reply);
}

// A negative result gives the errno it left, which must be read before any other call can change
// it. A real descriptor is closed at once, so the probe holds nothing open, and gives 0.
int errorOf(int fd) {
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Runs after the sandbox is entered. Each attempt is expected to fail, and its errno goes back so
// the program can see what the sandbox lets through.
QByteArray probe() {
    ProbeReply reply;
    reply.openError = errorOf(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    reply.socketError = errorOf(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probeReply(reply);
}

// Writes `image` in `format` into memory with Qt's writer; `loadWhatJobsNeed` skips the result
// when it is empty.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

} // namespace

// `requestJob` looks only at the leading number, and each job's own reader then checks the rest.
// An Examine without a descriptor gets no reply, and `main` ends the helper on that.
std::optional<QByteArray> serveRequest(QByteArrayView request, int fd) {
    const std::optional<Job> job = requestJob(request);
    if (!job)
        return std::nullopt;
    switch (*job) {
    case Job::Examine:
        if (const auto examined = readExamineRequest(request); examined && fd >= 0)
            return examine(*examined, fd);
        return std::nullopt;
    case Job::Cover:
        if (const auto image = readCoverRequest(request))
            return cover(*image);
        return std::nullopt;
    case Job::Probe:
        return probe();
    }
    // Only reached for a job outside the cases, which `requestJob` already refuses.
    return std::nullopt;
}

// Encoding a blank image in each format and passing every result through `coverJpeg` makes Qt load
// its writers and readers before the sandbox shuts file opening off.
void loadWhatJobsNeed() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // A 1x1 GIF, which Qt reads but cannot write.
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                              "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                              "\x00\x02\x02\x44\x01\x00;";
    // `sizeof gif - 1` leaves out the literal's terminating NUL.
    for (const QByteArray &bytes :
         {encoded(image, "png"), encoded(image, "jpeg"), encoded(image, "bmp"),
          encoded(image, "webp"), QByteArray(gif, sizeof gif - 1)})
        if (!bytes.isEmpty())
            coverJpeg(bytes);
}

} // namespace quavrel::filecheck
