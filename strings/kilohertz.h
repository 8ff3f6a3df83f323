// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cmath>

namespace quavrel {

// A frequency as the windows show it in kHz: 44100 as "44.1", 48000 as "48".
inline QString kiloHertzText(double hertz) {
    return QString::number(hertz / 1000.0, 'g', 6);
}

// The same to the tenth of a kHz: 16750 as "16.8", 20000 as "20"; for a cut-off, which is
// measured no finer.
inline QString roundedKiloHertzText(double hertz) {
    return kiloHertzText(std::round(hertz / 100.0) * 100.0);
}

} // namespace quavrel
