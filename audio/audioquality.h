// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/audiocheck.h"

#include <QString>
#include <QStringView>

namespace quavrel {

// "FLAC · 44.1 kHz · 16 bit · 3:25" or "MP3 · 320 kbps · 3:25"; a lossless file whose
// spectrum stops where a lossy encoder cuts adds its verdict:
// "FLAC · 44.1 kHz · 16 bit · 4:05 · 疑似有损转码（频谱止于 16 kHz）".
QString qualityLine(const AudioCheck &audio);

// "疑似有损转码（频谱止于 16 kHz）" for a lossless file suspected of being a transcode, else empty.
QString transcodeVerdict(const AudioCheck &audio);

// Whether `audio` is worse than the rate it was asked at ("flac", "320", "236", "128"):
// anything lossy for "flac", and a lossless file suspected of being a transcode; for a bitrate, a lossy one clearly under it, so that a VBR
// file averaging a little less is not taken for a lesser one. An unknown rate never is.
bool belowRate(const AudioCheck &audio, QStringView rate);

// "低于所选品质：MP3 128 kbps" when `audio` is below `rate`, otherwise empty.
QString belowRateWarning(const AudioCheck &audio, QStringView rate);

// Whether the file that `arrived` is, by what its bytes hold, better than the one `saved`:
// lossless over lossy; of two lossy files, a bitrate the saved one is clearly under (as
// belowRate judges, so VBR's spread does not count); of two lossless files, a higher sample
// rate or bit depth and neither lower. A transcode (a lossless file whose spectrum stops where
// a lossy encoder cuts) betters no file but another transcode cut clearly lower, and any true
// lossless file betters it. The same is not better.
bool measuredBetter(const AudioCheck &arrived, const AudioCheck &saved);

// Why the song that `arrived` to better the file `saved` may not take its place, as the
// user is told; empty when it may: it is measured better and, when both lengths are known,
// within 2 s of the saved one's (a length further off is another song, or another cut).
QString upgradeRefusal(const AudioCheck &arrived, const AudioCheck &saved);

// Why `audio` is not the song its page says lasts `pageLengthMs`, as the user is told:
// "只下载到试听片段（0:30 / 4:05）" when it is under 80 % of that and at least 20 s shorter,
// the preview a service hands out when a right is missing. Empty otherwise, and when
// either length is unknown (0): nothing is guessed.
QString trialClipRefusal(const AudioCheck &audio, int pageLengthMs);

} // namespace quavrel
