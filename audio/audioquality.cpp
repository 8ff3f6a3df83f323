// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audioquality.h"

#include "song/songrates.h"
#include "strings/kilohertz.h"
#include "strings/uistrings.h"

#include <cstdlib>

namespace quavrel {

namespace {

// A VBR file asked at 320 kbps may average 300; only less than this share of the rate
// asked counts as a lesser file.
constexpr double BelowShare = 0.9;

// Cut-offs closer than this are one encoder's.
constexpr int ClearlyHigherCutHz = 500;

// Lengths further apart than this are not of one song.
constexpr int SameSongSpreadMs = 2000;

// A file is a trial clip when it is under this share of the page's length and at least this
// much shorter: a song cut short by a few seconds at either end, or a radio edit's page, is not.
constexpr double ClipShare = 0.8;
constexpr int ClipShortfallMs = 20'000;

QString duration(int seconds) {
    const auto twoDigits = [](int n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
}

bool transcode(const AudioCheck &audio) {
    return audio.isAudio && audio.lossless && audio.spectrum.suspectedTranscode;
}

} // namespace

QString transcodeVerdict(const AudioCheck &audio) {
    if (!transcode(audio))
        return {};
    return QString::fromUtf8(ui::SuspectedTranscode)
        .arg(roundedKiloHertzText(audio.spectrum.cutoffHz));
}

QString qualityLine(const AudioCheck &audio) {
    if (!audio.isAudio)
        return {};
    const QString length = duration(audio.lengthSeconds());
    if (!audio.lossless)
        return QString::fromUtf8(ui::LossyQuality)
            .arg(audio.codec(), QString::number(audio.bitrateKbps), length);
    const QString line =
        audio.bitDepth <= 0
            ? QString::fromUtf8(ui::LosslessQualityNoDepth)
                  .arg(audio.codec(), kiloHertzText(audio.sampleRateHz), length)
            : QString::fromUtf8(ui::LosslessQuality)
                  .arg(audio.codec(), kiloHertzText(audio.sampleRateHz),
                       QString::number(audio.bitDepth), length);
    return transcode(audio) ? line + QStringLiteral(" · ") + transcodeVerdict(audio) : line;
}

bool belowRate(const AudioCheck &audio, QStringView rate) {
    if (!audio.isAudio)
        return false;
    if (audio.lossless)
        return transcode(audio) && isLosslessRate(rate);
    if (isLosslessRate(rate))
        return true;
    const qint64 asked = songRateKbps(rate);
    return asked > 0 && audio.bitrateKbps < double(asked) * BelowShare;
}

QString belowRateWarning(const AudioCheck &audio, QStringView rate) {
    if (!belowRate(audio, rate))
        return {};
    if (audio.lossless)
        return QString::fromUtf8(ui::BelowChosenQuality).arg(transcodeVerdict(audio));
    return QString::fromUtf8(ui::BelowChosenQuality)
        .arg(
            QString::fromUtf8(ui::LossyBrief).arg(audio.codec(), QString::number(audio.bitrateKbps)));
}

bool measuredBetter(const AudioCheck &arrived, const AudioCheck &saved) {
    if (!arrived.isAudio || !saved.isAudio)
        return false;
    // A transcode is a lossy file in a lossless one's clothes: better than neither a true
    // lossless file nor the lossy one it may have been made from; a true lossless file betters
    // it, and of two, the one whose sound runs clearly higher.
    if (transcode(arrived) || transcode(saved)) {
        if (!transcode(arrived))
            return arrived.lossless;
        return transcode(saved) &&
               arrived.spectrum.cutoffHz > saved.spectrum.cutoffHz + ClearlyHigherCutHz;
    }
    if (arrived.lossless != saved.lossless)
        return arrived.lossless;
    if (!arrived.lossless)
        return saved.bitrateKbps < arrived.bitrateKbps * BelowShare;
    // A depth not read is not compared: the sample rate alone decides then.
    const bool depths = arrived.bitDepth > 0 && saved.bitDepth > 0;
    if (arrived.sampleRateHz < saved.sampleRateHz || (depths && arrived.bitDepth < saved.bitDepth))
        return false;
    return arrived.sampleRateHz > saved.sampleRateHz ||
           (depths && arrived.bitDepth > saved.bitDepth);
}

QString upgradeRefusal(const AudioCheck &arrived, const AudioCheck &saved) {
    if (!saved.isAudio)
        return QString::fromUtf8(ui::OldFileUnread);
    if (!measuredBetter(arrived, saved))
        return QString::fromUtf8(ui::UpgradeNotBetter);
    if (arrived.lengthMs > 0 && saved.lengthMs > 0 &&
        std::abs(arrived.lengthMs - saved.lengthMs) > SameSongSpreadMs)
        return QString::fromUtf8(ui::UpgradeOtherLength);
    return {};
}

QString trialClipRefusal(const AudioCheck &audio, int pageLengthMs) {
    if (!audio.isAudio || audio.lengthMs <= 0 || pageLengthMs <= 0)
        return {};
    if (audio.lengthMs >= pageLengthMs * ClipShare ||
        qint64(pageLengthMs) - audio.lengthMs < ClipShortfallMs)
        return {};
    return QString::fromUtf8(ui::TrialClipRefused)
        .arg(duration(audio.lengthSeconds()), duration((pageLengthMs + 500) / 1000));
}

} // namespace quavrel
