// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/audioquality.h"

#include "song/songrates.h"
#include "strings/uistrings.h"

#include <cstdlib>

namespace quavrel {

namespace {

// A VBR file asked at 320 kbps may average 300; only less than this share of the rate
// asked counts as a lesser file.
constexpr double BelowShare = 0.9;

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

// 44100 as "44.1", 48000 as "48".
QString kiloHertz(int hertz) {
    return QString::number(hertz / 1000.0, 'g', 6);
}

} // namespace

QString qualityLine(const AudioCheck &audio) {
    if (!audio.isAudio)
        return {};
    const QString length = duration(audio.lengthSeconds());
    if (!audio.lossless)
        return QString::fromUtf8(ui::LossyQuality)
            .arg(audio.codec(), QString::number(audio.bitrateKbps), length);
    if (audio.bitDepth <= 0)
        return QString::fromUtf8(ui::LosslessQualityNoDepth)
            .arg(audio.codec(), kiloHertz(audio.sampleRateHz), length);
    return QString::fromUtf8(ui::LosslessQuality)
        .arg(audio.codec(), kiloHertz(audio.sampleRateHz), QString::number(audio.bitDepth), length);
}

bool belowRate(const AudioCheck &audio, QStringView rate) {
    if (!audio.isAudio || audio.lossless)
        return false;
    if (isLosslessRate(rate))
        return true;
    const qint64 asked = songRateKbps(rate);
    return asked > 0 && audio.bitrateKbps < double(asked) * BelowShare;
}

QString belowRateWarning(const AudioCheck &audio, QStringView rate) {
    if (!belowRate(audio, rate))
        return {};
    return QString::fromUtf8(ui::BelowChosenQuality)
        .arg(
            QString::fromUtf8(ui::LossyBrief).arg(audio.codec(), QString::number(audio.bitrateKbps)));
}

bool measuredBetter(const AudioCheck &arrived, const AudioCheck &saved) {
    if (!arrived.isAudio || !saved.isAudio)
        return false;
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
