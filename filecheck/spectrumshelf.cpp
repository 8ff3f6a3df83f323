// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/spectrumshelf.h"

#include <algorithm>
#include <cmath>

namespace quavrel::filecheck {

namespace {

// MP3 encoders at their lowest usual rates cut near 11 kHz; below that a drop is the music.
constexpr double LowestCutHz = 10000;
// The cut is looked for a little past HighestLossyCutHz: an encoder's filter has a width.
constexpr double SearchPastHz = 250;
constexpr double StepHz = 25;
// Either side of a candidate cut: a gap for the filter's slope, then the span compared.
constexpr double GapHz = 100;
constexpr double SpanHz = 600;
// How far the level must fall across the cut, and how far under the level below it everything
// above must stay, in the average.
constexpr double ShelfDropDb = 20;
constexpr double StaysUnderDb = 18;
// A window of its own must show a drop of this much to agree; nearly all must agree.
constexpr double WindowDropDb = 12;
constexpr double AgreeingShare = 0.75;
// Power in a bin under this is silence (-130 dB, about a 16-bit file's dither), and a window
// whose bins average under it is silent.
constexpr double SilentPower = 1e-13;

double decibels(double power) {
    return 10.0 * std::log10(std::max(power, 1e-15));
}

// The mean power of `bins` between the two frequencies, with `hzPerBin` between bins.
double meanPower(const std::vector<double> &bins, double hzPerBin, double fromHz, double toHz) {
    const auto first = std::max<qsizetype>(0, qsizetype(std::ceil(fromHz / hzPerBin)));
    const auto last = std::min<qsizetype>(qsizetype(bins.size()) - 1, qsizetype(toHz / hzPerBin));
    if (last < first)
        return 0;
    double sum = 0;
    for (qsizetype k = first; k <= last; ++k)
        sum += bins[std::size_t(k)];
    return sum / double(last - first + 1);
}

struct Shelf {
    double cutHz = 0;
    double dropDb = 0;
};

// The sharpest fall of the level from 10 kHz up to just past the lossy encoders' highest cut.
Shelf sharpestFall(const std::vector<double> &bins, double hzPerBin, double nyquistHz) {
    Shelf best;
    const double top = std::min(SpectrumCheck::HighestLossyCutHz + SearchPastHz,
                                nyquistHz - GapHz - SpanHz);
    for (double f = LowestCutHz; f <= top; f += StepHz) {
        const double below = decibels(meanPower(bins, hzPerBin, f - GapHz - SpanHz, f - GapHz));
        const double above = decibels(meanPower(bins, hzPerBin, f + GapHz, f + GapHz + SpanHz));
        if (below - above > best.dropDb)
            best = {f, below - above};
    }
    return best;
}

// Whether everything above `cutHz` stays well under the level below it, span by span.
bool nothingAbove(const std::vector<double> &bins, double hzPerBin, double nyquistHz,
                  double cutHz) {
    const double below = decibels(meanPower(bins, hzPerBin, cutHz - GapHz - SpanHz, cutHz - GapHz));
    for (double f = cutHz + GapHz; f + SpanHz <= nyquistHz; f += SpanHz)
        if (decibels(meanPower(bins, hzPerBin, f, f + SpanHz)) > below - StaysUnderDb)
            return false;
    return true;
}

} // namespace

SpectrumCheck judgeSpectra(const WindowSpectra &spectra) {
    SpectrumCheck check;
    const int rate = spectra.sampleRateHz;
    if (rate < 8000 || spectra.windows.empty())
        return check;
    const std::size_t bins = spectra.windows.front().size();
    if (bins < 64)
        return check;
    const double nyquist = rate / 2.0;
    const double hzPerBin = nyquist / double(bins - 1);

    std::vector<std::vector<double>> loud;
    std::vector<double> average(bins, 0.0);
    for (const std::vector<float> &window : spectra.windows) {
        if (window.size() != bins)
            return check;
        std::vector<double> power(window.begin(), window.end());
        double total = 0;
        for (double &p : power) {
            if (!std::isfinite(p) || p < 0)
                p = 0;
            total += p;
        }
        if (total / double(bins) < SilentPower)
            continue;
        for (std::size_t k = 0; k < bins; ++k)
            average[k] += power[k];
        loud.push_back(std::move(power));
    }
    if (loud.empty())
        return check;
    for (double &p : average)
        p /= double(loud.size());

    check.measured = true;
    check.sampleRateHz = rate;
    check.bandsDb.reserve(SpectrumCheck::Bands);
    for (int band = 0; band < SpectrumCheck::Bands; ++band) {
        const double from = nyquist * band / SpectrumCheck::Bands;
        const double to = nyquist * (band + 1) / SpectrumCheck::Bands;
        // A band narrower than a bin takes the bin it falls in.
        const double power = meanPower(average, hzPerBin, from, std::max(to, from + hzPerBin));
        check.bandsDb.append(float(std::max(decibels(power), double(SpectrumCheck::FloorDb))));
    }

    const Shelf shelf = sharpestFall(average, hzPerBin, nyquist);
    if (shelf.dropDb < ShelfDropDb || !nothingAbove(average, hzPerBin, nyquist, shelf.cutHz))
        return check;
    // Over the whole song: a shelf that some windows' treble crosses is the music's, not a cut.
    int withSound = 0;
    int agreeing = 0;
    for (const std::vector<double> &window : loud) {
        const double below = meanPower(window, hzPerBin, shelf.cutHz - GapHz - SpanHz,
                                       shelf.cutHz - GapHz);
        if (below < SilentPower)
            continue; // nothing there to be cut
        ++withSound;
        const double above = meanPower(window, hzPerBin, shelf.cutHz + GapHz, nyquist);
        if (decibels(below) - decibels(above) >= WindowDropDb)
            ++agreeing;
    }
    if (withSound == 0 || agreeing < AgreeingShare * withSound)
        return check;
    check.suspectedTranscode = true;
    check.cutoffHz = int(std::lround(shelf.cutHz));
    return check;
}

} // namespace quavrel::filecheck
