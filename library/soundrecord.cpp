// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/soundrecord.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace quavrel {

namespace {

// One stored unit is a tenth of a dB: -12.34 dB is stored as -123.
constexpr float TenthsPerDb = 10.0f;

} // namespace

QByteArray SoundRecord::packedBands() const {
    QByteArray packed;
    // Bands past MaxBands are dropped; each kept band takes two bytes.
    const qsizetype bands = std::min<qsizetype>(bandsDb.size(), MaxBands);
    packed.reserve(bands * 2);
    for (qsizetype i = 0; i < bands; ++i) {
        const float level = std::isfinite(bandsDb[i]) ? bandsDb[i] : LowestDb;
        // NaN and infinities are stored as LowestDb; the clamped range, -1500 to 600 tenths, fits
        // in qint16.
        const auto tenths = qint16(std::lround(std::clamp(level, LowestDb, HighestDb) * TenthsPerDb));
        const qint16 little = qToLittleEndian(tenths);
        packed.append(reinterpret_cast<const char *>(&little), sizeof little);
    }
    return packed;
}

QList<float> SoundRecord::unpackedBands(const QByteArray &packed) {
    QList<float> bands;
    // An odd last byte is left off: 5 bytes give 2 bands.
    const qsizetype count = std::min<qsizetype>(packed.size() / 2, MaxBands);
    bands.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const float level = float(qFromLittleEndian<qint16>(packed.constData() + 2 * i)) / TenthsPerDb;
        bands.append(std::clamp(level, LowestDb, HighestDb));
    }
    return bands;
}

} // namespace quavrel
