// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "library/soundrecord.h"

#include <QWidget>

namespace quavrel {

// "频谱…": a saved lossless song's averaged spectrum drawn as people check a file's real
// quality by eye, level against frequency, with the cut-off of a suspected transcode marked and
// the limit of its sample rate shown. Drawn from the numbers the library keeps, never from the
// file, so that it opens at once for songs saved long ago; whatever those numbers hold, it
// draws within its bounds.
class SpectrumView : public QWidget {
    Q_OBJECT

public:
    explicit SpectrumView(const SoundRecord &sound, QWidget *parent = nullptr);

    // A window of its own for the song `title`, shown, deleted when closed.
    static SpectrumView *open(const SoundRecord &sound, const QString &title, QWidget *parent);

    const SoundRecord &sound() const { return m_sound; }
    // The frequency axis runs from 0 Hz to this, a little past half the sample rate.
    double axisTopHz() const;
    // Where the plot is drawn, inside the labels.
    QRect plotRect() const;
    QSize sizeHint() const override;

    // The colours of the spectrum and of the cut-off's mark, for tests that look.
    static QColor spectrumColor();
    static QColor cutoffColor();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SoundRecord m_sound;
};

} // namespace quavrel
