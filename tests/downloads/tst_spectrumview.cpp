// SPDX-License-Identifier: GPL-3.0-or-later
// "频谱…": which lines offer it, and the window that draws a song's stored spectrum, whatever
// the library holds.

#include "downloads/downloadfilter.h"
#include "downloads/downloadrow.h"
#include "downloads/historyrow.h"
#include "downloads/spectrumview.h"
#include "library/downloadrecord.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <limits>

using namespace quavrel;

Q_DECLARE_METATYPE(quavrel::SoundRecord)

namespace {

// 256 bands of a 44.1 kHz song, loud up to `cutoffHz` and silent above (0: loud to the end).
SoundRecord sound(int cutoffHz) {
    SoundRecord sound;
    sound.lengthMs = 245000;
    sound.verdict = cutoffHz > 0 ? SoundRecord::Verdict::SuspectedTranscode
                                 : SoundRecord::Verdict::Lossless;
    sound.cutoffHz = cutoffHz;
    sound.sampleRateHz = 44100;
    for (int band = 0; band < 256; ++band) {
        const double hz = 22050.0 * (band + 0.5) / 256;
        sound.bandsDb.append(cutoffHz > 0 && hz > cutoffHz ? -150.0f : -30.0f);
    }
    return sound;
}

DownloadRecord completed(const SoundRecord &sound) {
    DownloadRecord record;
    record.songId = QStringLiteral("7");
    record.title = QStringLiteral("夜曲");
    record.rateAsked = QStringLiteral("flac");
    record.qualityArrived =
        QString::fromUtf8("FLAC · 44.1 kHz · 16 bit · 4:05 · 疑似有损转码（频谱止于 16 kHz）");
    record.filePath = QStringLiteral("/music/7.flac");
    record.state = DownloadRecord::State::Completed;
    record.sound = sound;
    return record;
}

// How many pixels of column `x` inside `plot` are near `color`.
int pixelsNear(const QImage &image, const QRect &plot, int x, const QColor &color) {
    int count = 0;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y) {
        const QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40 &&
            std::abs(pixel.blue() - color.blue()) < 40)
            ++count;
    }
    return count;
}

} // namespace

class TestSpectrumView : public QObject {
    Q_OBJECT

private slots:
    // An earlier song's line offers the spectrum when the library keeps one, file there or not.
    void earlierLinesOfferIt() {
        QVERIFY(historyRow(completed(sound(16000)), true).shown[DownloadRow::Spectrum]);
        QVERIFY(historyRow(completed(sound(0)), false).shown[DownloadRow::Spectrum]);
        QVERIFY(!historyRow(completed(SoundRecord()), true).shown[DownloadRow::Spectrum]);
        DownloadRecord failed = completed(sound(16000));
        failed.state = DownloadRecord::State::Failed;
        QVERIFY(!historyRow(failed, true).shown[DownloadRow::Spectrum]);
        QCOMPARE(buttonText(DownloadRow(), DownloadRow::Spectrum), QString::fromUtf8("频谱…"));
    }

    // The filter box finds transcodes by the verdict in their quality.
    void filterFindsTheVerdict() {
        QVERIFY(matchesFilter(completed(sound(16000)), QString::fromUtf8("疑似有损转码")));
        QVERIFY(!matchesFilter(completed(sound(16000)), QString::fromUtf8("试听")));
    }

    // The spectrum is drawn up to the cut, the cut is marked where it is, and nothing of the
    // spectrum stands above it.
    void drawsTheCut() {
        SpectrumView view(sound(16000));
        view.resize(640, 360);
        const QImage image = view.grab().toImage();
        const QRect plot = view.plotRect();
        const auto x = [&](double hz) { return plot.left() + int(hz / view.axisTopHz() * plot.width()); };
        QVERIFY(pixelsNear(image, plot, x(16000), SpectrumView::cutoffColor()) > plot.height() / 3);
        QVERIFY(pixelsNear(image, plot, x(8000), SpectrumView::cutoffColor()) == 0);
        // Below the cut the fill reaches far up; above it, it stays on the floor.
        const auto tinted = [&](int column) {
            int count = 0;
            for (int y = plot.top() + 1; y < plot.bottom(); ++y) {
                const QColor pixel = image.pixelColor(column, y);
                if (pixel.blue() > pixel.red() + 30)
                    ++count;
            }
            return count;
        };
        QVERIFY(tinted(x(8000)) > plot.height() / 2);
        QVERIFY(tinted(x(19000)) < plot.height() / 10);
        if (const QByteArray shot = qgetenv("QUAVREL_SPECTRUM_SHOT"); !shot.isEmpty())
            image.save(QString::fromLocal8Bit(shot));
    }

    // Whatever the library holds, the window draws within its bounds, and marks no cut it
    // cannot place.
    void hostileNumbersDrawn_data() {
        QTest::addColumn<SoundRecord>("record");
        SoundRecord record = sound(16000);
        record.bandsDb[3] = std::numeric_limits<float>::quiet_NaN();
        record.bandsDb[4] = std::numeric_limits<float>::infinity();
        record.bandsDb[5] = -1e30f;
        QTest::newRow("levels not numbers, and far out") << record;
        record = sound(16000);
        record.bandsDb = QList<float>(100000, -20.0f);
        QTest::newRow("a hundred thousand bands") << record;
        record = sound(16000);
        record.cutoffHz = 90000;
        QTest::newRow("a cut past the limit") << record;
        record = sound(16000);
        record.sampleRateHz = 768000;
        QTest::newRow("the highest rate") << record;
        record = sound(16000);
        record.sampleRateHz = 0;
        QTest::newRow("no rate") << record;
        record = sound(0);
        record.bandsDb = {-20.0f};
        QTest::newRow("one band") << record;
        QTest::newRow("nothing judged") << SoundRecord();
    }
    void hostileNumbersDrawn() {
        QFETCH(SoundRecord, record);
        SpectrumView view(record);
        QVERIFY(view.sound().bandsDb.size() <= SoundRecord::MaxBands);
        for (const float level : view.sound().bandsDb)
            QVERIFY(level >= SoundRecord::LowestDb && level <= SoundRecord::HighestDb);
        for (const QSize size : {QSize(640, 360), QSize(1, 1), QSize(4000, 60)}) {
            view.resize(size);
            QVERIFY(!view.grab().isNull());
        }
        view.resize(640, 360);
        const QImage image = view.grab().toImage();
        const QRect plot = view.plotRect();
        if (record.cutoffHz > record.sampleRateHz / 2) {
            const int x = plot.left() + int(record.cutoffHz / view.axisTopHz() * plot.width());
            QVERIFY(x > plot.right() || pixelsNear(image, plot, x, SpectrumView::cutoffColor()) == 0);
        }
    }

    // The window opens as a window of its own, titled by the song, and goes when closed.
    void opensAsAWindow() {
        QWidget parent;
        QPointer<SpectrumView> view = SpectrumView::open(sound(16000), QStringLiteral("夜曲"), &parent);
        QVERIFY(view);
        QVERIFY(view->isWindow());
        QCOMPARE(view->windowTitle(), QStringLiteral("夜曲"));
        view->close();
        QTRY_VERIFY(!view);
    }
};

QTEST_MAIN(TestSpectrumView)
#include "tst_spectrumview.moc"
