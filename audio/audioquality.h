// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/audiocheck.h"

#include <QString>
#include <QStringView>

namespace quavrel {

// "FLAC · 44.1 kHz · 16 bit · 3:25" or "MP3 · 320 kbps · 3:25".
QString qualityLine(const AudioCheck &audio);

// Whether `audio` is worse than the rate it was asked at ("flac", "320", "236", "128"):
// anything lossy for "flac"; for a bitrate, a lossy one clearly under it, so that a VBR
// file averaging a little less is not taken for a lesser one. An unknown rate never is.
bool belowRate(const AudioCheck &audio, QStringView rate);

// "低于所选品质：MP3 128 kbps" when `audio` is below `rate`, otherwise empty.
QString belowRateWarning(const AudioCheck &audio, QStringView rate);

} // namespace quavrel
