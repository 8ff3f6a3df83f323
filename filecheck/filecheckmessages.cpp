// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/filecheckmessages.h"

#include "filecheck/wireformat.h"
#include "lyrics/lyricstext.h"

#include <cmath>

namespace quavrel::filecheck {

namespace {

// Allows three bytes for each character of the bound; for example, a bound of 100 characters gives
// 300 bytes.
constexpr qsizetype MaxReplyTextBytes = MaxReplyTextCharacters * 3;

QString cut(const QString &text) {
    return boundedText(text, MaxReplyTextCharacters);
}

// The field order here is the wire format, and `readTags` must read the same fields in the same
// order, so the two change together.
void writeTags(FrameWriter &out, const SongTags &tags) {
    out.text(cut(tags.title))
        .text(cut(tags.artist))
        .text(cut(tags.album))
        .text(cut(tags.albumArtist))
        .number(tags.track)
        .number(tags.trackTotal)
        .number(tags.disc)
        .number(tags.discTotal)
        .number(tags.year);
}

// Cut again as read: a helper in a hostile file's hands may not keep to the bound.
SongTags readTags(FrameReader &in) {
    SongTags tags;
    tags.title = cut(in.text(MaxReplyTextBytes));
    tags.artist = cut(in.text(MaxReplyTextBytes));
    tags.album = cut(in.text(MaxReplyTextBytes));
    tags.albumArtist = cut(in.text(MaxReplyTextBytes));
    tags.track = in.number();
    tags.trackTotal = in.number();
    tags.disc = in.number();
    tags.discTotal = in.number();
    tags.year = in.number();
    return tags;
}

// Band levels go as tenths of a dB.
constexpr float TenthsPerDb = 10.0f;
constexpr int HighestSampleRateHz = 768000;

// The band count goes before the levels so the reader knows how many numbers follow. Levels are
// rounded to whole tenths; for example, -42.37 dB goes as -424 and reads back as -42.4.
void writeSpectrum(FrameWriter &out, const SpectrumCheck &spectrum) {
    out.flag(spectrum.measured)
        .flag(spectrum.suspectedTranscode)
        .number(spectrum.cutoffHz)
        .number(spectrum.sampleRateHz)
        .number(qint32(spectrum.bandsDb.size()));
    for (const float level : spectrum.bandsDb)
        out.number(qint32(std::lround(level * TenthsPerDb)));
}

// Empty for a spectrum no helper of ours sends: a measured one has all its bands, each between
// the floor and a little over full scale, and a cut-off (only when suspected) under the
// highest a lossy encoder makes and under half its rate.
std::optional<SpectrumCheck> readSpectrum(FrameReader &in) {
    SpectrumCheck spectrum;
    spectrum.measured = in.flag();
    spectrum.suspectedTranscode = in.flag();
    spectrum.cutoffHz = in.number();
    spectrum.sampleRateHz = in.number();
    const qint32 bands = in.number();
    // Only zero bands or exactly `SpectrumCheck::Bands` are taken, so a claimed count can never
    // drive the reserve or the loop past that.
    if (!in.ok() || (bands != 0 && bands != SpectrumCheck::Bands))
        return std::nullopt;
    spectrum.bandsDb.reserve(bands);
    for (qint32 band = 0; band < bands; ++band) {
        const qint32 tenths = in.number();
        // Both bounds are scaled to tenths like the value; for example, the upper one is 60 dB, or
        // 600 tenths.
        if (tenths < SpectrumCheck::FloorDb * TenthsPerDb || tenths > 60 * TenthsPerDb)
            return std::nullopt;
        spectrum.bandsDb.append(float(tenths) / TenthsPerDb);
    }
    // A reply passes in one of two shapes. The first is a consistent measurement, whose cut-off is
    // 0 unless a transcode is suspected; for example, a cut-off of 16000 Hz at 44100 Hz is under
    // 22050 and passes if it is also within `HighestLossyCutHz` + 500. The second is the all-zero
    // spectrum of a file that was not measured.
    const bool measured = spectrum.measured && bands == SpectrumCheck::Bands &&
                          spectrum.sampleRateHz > 0 &&
                          spectrum.sampleRateHz <= HighestSampleRateHz;
    const bool cut = spectrum.suspectedTranscode
                         ? spectrum.cutoffHz > 0 &&
                               spectrum.cutoffHz <= SpectrumCheck::HighestLossyCutHz + 500 &&
                               spectrum.cutoffHz < spectrum.sampleRateHz / 2
                         : spectrum.cutoffHz == 0;
    const bool nothing = !spectrum.measured && !spectrum.suspectedTranscode && bands == 0 &&
                         spectrum.cutoffHz == 0 && spectrum.sampleRateHz == 0;
    if (!(measured && cut) && !nothing)
        return std::nullopt;
    return spectrum;
}

} // namespace

// Written in the order job, fill, tags, cover, lyrics text, timed; `readExamineRequest` reads them
// back in that order. The lyrics are trimmed to the same limit the reader reads them with.
QByteArray examineRequest(const ExamineRequest &request) {
    FrameWriter out;
    out.number(qint32(Job::Examine)).flag(request.fill);
    writeTags(out, request.wanted);
    return out.bytes(request.coverJpeg)
        .text(lyricsWithinLimit(request.lyrics.text))
        .flag(request.lyrics.timed)
        .body();
}

QByteArray coverRequest(const QByteArray &image) {
    return FrameWriter().number(qint32(Job::Cover)).bytes(image).body();
}

QByteArray probeRequest() {
    return FrameWriter().number(qint32(Job::Probe)).body();
}

// Checks only the job number and range, so the helper can choose a reader before it parses any
// fields.
std::optional<Job> requestJob(QByteArrayView request) {
    FrameReader in(request);
    const qint32 job = in.number();
    if (!in.ok() || job < qint32(Job::Examine) || job > qint32(Job::Probe))
        return std::nullopt;
    return Job(job);
}

std::optional<ExamineRequest> readExamineRequest(QByteArrayView request) {
    FrameReader in(request);
    if (in.number() != qint32(Job::Examine))
        return std::nullopt;
    ExamineRequest result;
    result.fill = in.flag();
    result.wanted = readTags(in);
    // A cover is read up to the frame limit; the program's own bound on a cover is smaller.
    result.coverJpeg = in.bytes(MaxFrameBytes);
    result.lyrics.text = in.text(LyricsByteLimit);
    result.lyrics.timed = in.flag();
    // Bytes left over, or a field the reader could not read, make the whole message no request.
    if (!in.finished())
        return std::nullopt;
    return result;
}

std::optional<QByteArray> readCoverRequest(QByteArrayView request) {
    FrameReader in(request);
    if (in.number() != qint32(Job::Cover))
        return std::nullopt;
    QByteArray image = in.bytes(MaxFrameBytes);
    if (!in.finished())
        return std::nullopt;
    return image;
}

// Written as audio facts, then spectrum, tags and the tag-write result; `readExamineReply` depends
// on this order.
QByteArray examineReply(const ExamineReply &reply) {
    FrameWriter out;
    const AudioCheck &audio = reply.audio;
    out.flag(audio.isAudio)
        .text(audio.codec())
        .flag(audio.lossless)
        .number(audio.bitrateKbps)
        .number(audio.sampleRateHz)
        .number(audio.bitDepth)
        .number(audio.lengthMs);
    writeSpectrum(out, audio.spectrum);
    writeTags(out, reply.tags);
    const TagWriteResult &written = reply.written;
    return out.flag(written.ok)
        .flag(written.changed)
        .flag(written.coverAdded)
        .flag(written.lyricsAdded)
        .text(cut(written.error))
        .flag(written.spoiled)
        .body();
}

QByteArray coverReply(const CoverReply &reply) {
    return FrameWriter().bytes(reply.jpeg).text(cut(reply.error)).body();
}

QByteArray probeReply(const ProbeReply &reply) {
    return FrameWriter().number(reply.openError).number(reply.socketError).body();
}

std::optional<ExamineReply> readExamineReply(QByteArrayView reply) {
    FrameReader in(reply);
    ExamineReply result;
    AudioCheck &audio = result.audio;
    audio.isAudio = in.flag();
    // The format goes by its name, which no future reordering of the formats can change.
    audio.format = audioFormatNamed(in.text(16));
    audio.lossless = in.flag();
    audio.bitrateKbps = in.number();
    audio.sampleRateHz = in.number();
    audio.bitDepth = in.number();
    audio.lengthMs = in.number();
    const std::optional<SpectrumCheck> spectrum = readSpectrum(in);
    if (!spectrum)
        return std::nullopt;
    audio.spectrum = *spectrum;
    result.tags = readTags(in);
    TagWriteResult &written = result.written;
    written.ok = in.flag();
    written.changed = in.flag();
    written.coverAdded = in.flag();
    written.lyricsAdded = in.flag();
    written.error = in.text(MaxReplyTextBytes);
    written.spoiled = in.flag();
    if (!in.finished())
        return std::nullopt;
    // No real file gives a negative count, rate or length, so any negative field marks a reply
    // that is not to be believed.
    const bool plausible = audio.bitrateKbps >= 0 && audio.sampleRateHz >= 0 &&
                           audio.bitDepth >= 0 && audio.lengthMs >= 0 && result.tags.track >= 0 &&
                           result.tags.trackTotal >= 0 && result.tags.disc >= 0 &&
                           result.tags.discTotal >= 0 && result.tags.year >= 0;
    if (!plausible)
        return std::nullopt;
    // A claim of audio that names no known format becomes the default check, which drops its
    // spectrum along with it.
    if (audio.isAudio && audio.format == AudioFormat::None)
        audio = AudioCheck{};
    // Only a lossless file's sound is judged.
    if (audio.spectrum.measured && (!audio.isAudio || !audio.lossless))
        return std::nullopt;
    return result;
}

// The same whole-frame rule as for requests: anything after the error text refuses the reply.
std::optional<CoverReply> readCoverReply(QByteArrayView reply) {
    FrameReader in(reply);
    CoverReply result;
    result.jpeg = in.bytes(MaxFrameBytes);
    result.error = in.text(MaxReplyTextBytes);
    if (!in.finished())
        return std::nullopt;
    return result;
}

// Only two numbers are expected; the caller decides what each errno means.
std::optional<ProbeReply> readProbeReply(QByteArrayView reply) {
    FrameReader in(reply);
    ProbeReply result;
    result.openError = in.number();
    result.socketError = in.number();
    if (!in.finished())
        return std::nullopt;
    return result;
}

} // namespace quavrel::filecheck
