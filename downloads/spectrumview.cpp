// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/spectrumview.h"

#include "strings/kilohertz.h"
#include "strings/uistrings.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quavrel {

namespace {

// Gap in pixels between the window's edge, the labels and the plot.
constexpr int Margin = 8;
// The level axis: 0 dB at the top, down in steps of this many dB.
constexpr double LevelStepDb = 20;
// The frequency axis reaches this share past half the sample rate, so its limit shows.
constexpr double PastLimit = 1.06;

// A step between the frequency axis' marks that gives some six to twelve of them.
double frequencyStep(double topHz) {
    // For 44.1 kHz, 22050 × 1.06 = 23373 Hz: 23373/1000 is 23.4, too many marks, while 23373/2000
    // is 11.7, so the step is 2000.
    for (const double step : {1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 50000.0})
        if (topHz / step <= 12)
            return step;
    // Only an axis past 1.2 MHz gets here, where 50 kHz steps would give more than twelve marks.
    return 100000.0;
}

// Whole decibels only, such as "-120 dB".
QString decibels(double level) {
    return QStringLiteral("%1 dB").arg(level, 0, 'f', 0);
}

} // namespace

SpectrumView::SpectrumView(const SoundRecord &sound, QWidget *parent)
    : QWidget(parent), m_sound(sound) {
    // The library is outside input: no more bands than it keeps, and only levels it keeps.
    if (m_sound.bandsDb.size() > SoundRecord::MaxBands)
        m_sound.bandsDb.resize(SoundRecord::MaxBands);
    // A NaN or infinite level becomes the floor, and any other level is clamped to the range the
    // library keeps.
    for (float &level : m_sound.bandsDb)
        level = std::isfinite(level) ? std::clamp(level, SoundRecord::LowestDb, SoundRecord::HighestDb)
                                     : SoundRecord::LowestDb;
    setMinimumSize(360, 220);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

SpectrumView *SpectrumView::open(const SoundRecord &sound, const QString &title, QWidget *parent) {
    auto *view = new SpectrumView(sound, parent);
    // Qt::Window makes the view a window of its own even with a parent. WA_DeleteOnClose frees it
    // on close, so the returned pointer dangles after that.
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(title);
    view->show();
    return view;
}

QSize SpectrumView::sizeHint() const {
    return {640, 360};
}

QColor SpectrumView::spectrumColor() {
    return QColor(0x1f, 0x77, 0xb4);
}

QColor SpectrumView::cutoffColor() {
    return QColor(0xd6, 0x27, 0x28);
}

double SpectrumView::axisTopHz() const {
    // A sample rate of 0 or less is drawn as if it were 44.1 kHz. Rounding up to a whole step then
    // gives, for 44.1 kHz, ceil(23373/2000) × 2000 = 24000 Hz.
    const double limit = m_sound.sampleRateHz > 0 ? m_sound.sampleRateHz / 2.0 : 22050.0;
    const double step = frequencyStep(limit * PastLimit);
    return std::ceil(limit * PastLimit / step) * step;
}

QRect SpectrumView::plotRect() const {
    const QFontMetrics metrics = fontMetrics();
    // Leaves room on the left for a label as wide as "-150 dB", with a margin on each side.
    const int left = Margin + metrics.horizontalAdvance(decibels(-150)) + Margin;
    const int top = Margin + metrics.height() + Margin; // the verdict's line
    // Leaves a line under the plot for the frequency labels.
    const int bottom = height() - Margin - metrics.height() - Margin;
    return QRect(QPoint(left, top), QPoint(width() - Margin - 1, bottom));
}

void SpectrumView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect plot = plotRect();
    // When the widget is too small for a usable plot, nothing is painted beyond the auto-filled
    // background.
    if (plot.width() < 10 || plot.height() < 10)
        return;
    const QFontMetrics metrics = fontMetrics();
    const QColor text = palette().color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(40);

    // The level axis: from 0 dB down to a step under the quietest band.
    double lowest = -100;
    for (const float level : m_sound.bandsDb)
        lowest = std::min(lowest, double(level));
    // Starting from -100 keeps the axis at least that deep. A quietest band of -113 dB floors to
    // -120, but never below LowestDb.
    const double bottomDb = std::max(double(SoundRecord::LowestDb),
                                     std::floor(lowest / LevelStepDb) * LevelStepDb);
    const double topDb = 0;
    double highest = topDb;
    for (const float level : m_sound.bandsDb)
        highest = std::max(highest, double(level));
    // The top is 0 dB unless a band lies above it; 3 dB would lift it to 20.
    const double ceilingDb = std::ceil(highest / LevelStepDb) * LevelStepDb;
    const auto y = [&](double level) {
        // The ceiling maps to the plot's top and bottomDb to its bottom. The clamp keeps every
        // level inside the plot.
        const double share = (ceilingDb - std::clamp(level, bottomDb, ceilingDb)) / (ceilingDb - bottomDb);
        return plot.top() + share * plot.height();
    };
    const double axisTop = axisTopHz();
    const auto x = [&](double hz) { return plot.left() + hz / axisTop * plot.width(); };

    painter.setPen(grid);
    // The pen alternates so that the grid lines stay faint while the labels use the text colour.
    for (double level = ceilingDb; level >= bottomDb; level -= LevelStepDb) {
        painter.drawLine(QPointF(plot.left(), y(level)), QPointF(plot.right(), y(level)));
        painter.setPen(text);
        painter.drawText(QRect(Margin, int(y(level)) - metrics.height() / 2,
                               plot.left() - 2 * Margin, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, decibels(level));
        painter.setPen(grid);
    }
    const double step = frequencyStep(axisTop);
    // The extra 1 Hz keeps the top mark when repeated additions of the step fall just short of
    // axisTop.
    for (double hz = 0; hz <= axisTop + 1; hz += step) {
        painter.drawLine(QPointF(x(hz), plot.top()), QPointF(x(hz), plot.bottom()));
        painter.setPen(text);
        const QString label = kiloHertzText(hz);
        const int width = metrics.horizontalAdvance(label);
        // Each label is centred on its mark but pulled left so it does not run past the plot's
        // right edge.
        painter.drawText(QPointF(std::min(x(hz) - width / 2.0, double(plot.right() - width)),
                                 plot.bottom() + Margin + metrics.ascent()),
                         label);
        painter.setPen(grid);
    }
    painter.setPen(text);
    painter.drawRect(plot);

    // Without a spectrum, only the empty axes and frame show.
    if (!m_sound.hasSpectrum())
        return;
    const double limit = m_sound.sampleRateHz / 2.0;
    // The spectrum, filled down to the axis' floor, band by band at the band's middle.
    const qsizetype bands = m_sound.bandsDb.size();
    QPainterPath path(QPointF(x(0), plot.bottom()));
    // With 4 bands and a 22050 Hz limit, band 0 sits at 22050 × 0.5 / 4 ≈ 2756 Hz. The path starts
    // and ends on the bottom edge, so the fill closes under the curve.
    for (qsizetype band = 0; band < bands; ++band)
        path.lineTo(x(limit * (band + 0.5) / bands), y(m_sound.bandsDb[band]));
    path.lineTo(x(limit), plot.bottom());
    path.closeSubpath();
    QColor fill = spectrumColor();
    fill.setAlpha(90);
    painter.fillPath(path, fill);
    painter.setPen(QPen(spectrumColor(), 1.5));
    painter.drawPath(path);

    // The sample rate's limit: nothing can lie past half of it.
    painter.setPen(QPen(text, 1, Qt::DotLine));
    painter.drawLine(QPointF(x(limit), plot.top()), QPointF(x(limit), plot.bottom()));
    const QString limitLabel = kiloHertzText(limit) + QStringLiteral(" kHz");
    // The label sits just left of the dotted line, but never starts left of the plot.
    painter.drawText(QPointF(std::max(double(plot.left()),
                                      x(limit) - Margin / 2.0 - metrics.horizontalAdvance(limitLabel)),
                             plot.top() + metrics.ascent() + 2),
                     limitLabel);

    // The cut-off is marked only for a suspected transcode whose cut-off lies in (0, limit].
    if (!m_sound.suspectedTranscode() || m_sound.cutoffHz <= 0 || m_sound.cutoffHz > limit)
        return;
    // The cut-off, and what it means, above the plot.
    painter.setPen(QPen(cutoffColor(), 2, Qt::DashLine));
    painter.drawLine(QPointF(x(m_sound.cutoffHz), plot.top()), QPointF(x(m_sound.cutoffHz), plot.bottom()));
    painter.setPen(cutoffColor());
    // The verdict goes in the line that plotRect keeps free above the plot.
    painter.drawText(QRect(plot.left(), Margin, plot.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(ui::SuspectedTranscode).arg(roundedKiloHertzText(m_sound.cutoffHz)));
}

} // namespace quavrel
