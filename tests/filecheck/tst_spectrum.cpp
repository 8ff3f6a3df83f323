// SPDX-License-Identifier: GPL-3.0-or-later
// The transcode check on real files made at test time: sox makes the sound, flac keeps it
// whole, lame cuts it as an MP3 encoder does, and the check must tell the two apart.

#include "filecheck/spectrumanalysis.h"
#include "filecheck/spectrumshelf.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quavrel;
using namespace quavrel::filecheck;

namespace {

// Runs `command`; its output, or empty with the reason in `error`.
std::optional<QString> run(QStringList command, QString *error) {
    const QString program = command.takeFirst();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, command);
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return QString::fromLocal8Bit(process.readAll());
    *error = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()) +
             process.errorString();
    return std::nullopt;
}

} // namespace

class TestSpectrum : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A sound of sox's synth (`sound`: what follows "synth 20") at `rate`, 16 bit, stereo,
    // through lame at `lameKbps` and back when that is not 0, then into FLAC. `lameBandHz`
    // is the middle of the transition band lame says its low-pass has.
    QByteArray made(const QString &name, const QStringList &sound, int rate, int lameKbps,
                    double *lameBandHz, QString *error) {
        const QString wav = path(name + QStringLiteral(".wav"));
        QStringList synth = {QStringLiteral("sox"), QStringLiteral("-n"), QStringLiteral("-r"),
                             QString::number(rate), QStringLiteral("-b"), QStringLiteral("16"),
                             QStringLiteral("-c"), QStringLiteral("2"), wav,
                             QStringLiteral("synth"), QStringLiteral("20")};
        if (!run(synth + sound, error))
            return {};
        QString source = wav;
        if (lameKbps > 0) {
            const QString mp3 = path(name + QStringLiteral(".mp3"));
            const auto said = run({QStringLiteral("lame"), QStringLiteral("--verbose"),
                                   QStringLiteral("--cbr"), QStringLiteral("-b"),
                                   QString::number(lameKbps), wav, mp3},
                                  error);
            if (!said)
                return {};
            const auto band = QRegularExpression(QStringLiteral("transition band: (\\d+) Hz - (\\d+) Hz"))
                                  .match(*said);
            if (!band.hasMatch()) {
                *error = QStringLiteral("lame named no low-pass: ") + *said;
                return {};
            }
            *lameBandHz = (band.captured(1).toDouble() + band.captured(2).toDouble()) / 2;
            source = path(name + QStringLiteral(".decoded.wav"));
            if (!run({QStringLiteral("lame"), QStringLiteral("--silent"), QStringLiteral("--decode"),
                      mp3, source},
                     error))
                return {};
        }
        const QString flac = path(name + QStringLiteral(".flac"));
        if (!run({QStringLiteral("flac"), QStringLiteral("--silent"), QStringLiteral("-f"),
                  QStringLiteral("-o"), flac, source},
                 error))
            return {};
        QFile file(flac);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The power spectra of `windows` windows whose level in dB at each frequency `level` says.
    static WindowSpectra spectra(int windows, const std::function<double(double hz, int window)> &level) {
        WindowSpectra result;
        result.sampleRateHz = 44100;
        for (int w = 0; w < windows; ++w) {
            std::vector<float> bins(SpectrumWindowSamples / 2 + 1);
            for (std::size_t k = 0; k < bins.size(); ++k)
                bins[k] = float(std::pow(10.0, level(22050.0 * double(k) / double(bins.size() - 1), w) / 10));
            result.windows.push_back(std::move(bins));
        }
        return result;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The detector's findings on each file are printed, for the record.
    void realFiles_data() {
        QTest::addColumn<QStringList>("sound");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("lameKbps");
        QTest::addColumn<bool>("flagged");
        const QStringList noise = {QStringLiteral("whitenoise"), QStringLiteral("vol"),
                                   QStringLiteral("0.4")};
        // Sawtooths: a chord whose overtones run up to half the rate.
        const QStringList chord = {QStringLiteral("sawtooth"), QStringLiteral("220"),
                                   QStringLiteral("sawtooth"), QStringLiteral("277.18"),
                                   QStringLiteral("sawtooth"), QStringLiteral("329.63"),
                                   QStringLiteral("vol"), QStringLiteral("0.3")};
        // Brown noise falls 6 dB an octave; quiet, its treble sinks into the dither.
        const QStringList quiet = {QStringLiteral("brownnoise"), QStringLiteral("vol"),
                                   QStringLiteral("0.02")};
        const QStringList darkChord = chord + QStringList{QStringLiteral("lowpass"),
                                                          QStringLiteral("-1"),
                                                          QStringLiteral("2000")};
        QTest::newRow("noise, FLAC") << noise << 44100 << 0 << false;
        QTest::newRow("chord, FLAC") << chord << 44100 << 0 << false;
        QTest::newRow("noise, lame 128") << noise << 44100 << 128 << true;
        QTest::newRow("noise, lame 320") << noise << 44100 << 320 << true;
        QTest::newRow("chord, lame 128") << chord << 44100 << 128 << true;
        QTest::newRow("chord, lame 320") << chord << 44100 << 320 << true;
        QTest::newRow("quiet, little treble") << quiet << 44100 << 0 << false;
        QTest::newRow("chord rolled off gently") << darkChord << 44100 << 0 << false;
        QTest::newRow("noise, 48 kHz") << noise << 48000 << 0 << false;
        QTest::newRow("chord, 48 kHz") << chord << 48000 << 0 << false;
        QTest::newRow("noise, 48 kHz, lame 128") << noise << 48000 << 128 << true;
        QTest::newRow("noise, 96 kHz") << noise << 96000 << 0 << false;
        QTest::newRow("chord, 96 kHz") << chord << 96000 << 0 << false;
    }
    void realFiles() {
        QFETCH(QStringList, sound);
        QFETCH(int, rate);
        QFETCH(int, lameKbps);
        QFETCH(bool, flagged);
        QString error;
        double lameBand = 0;
        const QString name = QString::fromLatin1(QTest::currentDataTag())
                                 .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-"));
        const QByteArray flac = made(name, sound, rate, lameKbps, &lameBand, &error);
        QVERIFY2(!flac.isEmpty(), qPrintable(error));

        const SpectrumCheck check = analyseSpectrumBytes(flac, AudioFormat::Flac, 0);
        qInfo("%s: cut-off %d Hz, %s%s", QTest::currentDataTag(), check.cutoffHz,
              check.suspectedTranscode ? "flagged" : "not flagged",
              lameBand > 0 ? qPrintable(QStringLiteral(" (lame's low-pass %1 Hz)").arg(lameBand)) : "");
        QVERIFY(check.measured);
        QCOMPARE(check.sampleRateHz, rate);
        QCOMPARE(check.bandsDb.size(), SpectrumCheck::Bands);
        QCOMPARE(check.suspectedTranscode, flagged);
        if (flagged)
            QVERIFY2(std::abs(check.cutoffHz - lameBand) <= 500,
                     qPrintable(QStringLiteral("%1 Hz").arg(check.cutoffHz)));
        else
            QCOMPARE(check.cutoffHz, 0);
    }

    // The same transcode as a WAV: the windows are found by the container's own length.
    void wavTranscode() {
        QString error;
        double lameBand = 0;
        const QByteArray flac = made(QStringLiteral("wav"), {QStringLiteral("whitenoise")}, 44100, 128,
                                     &lameBand, &error);
        QVERIFY2(!flac.isEmpty(), qPrintable(error));
        QFile wav(path(QStringLiteral("wav.decoded.wav")));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const SpectrumCheck check = analyseSpectrumBytes(wav.readAll(), AudioFormat::Wav, 0);
        QVERIFY(check.suspectedTranscode);
        QVERIFY(std::abs(check.cutoffHz - lameBand) <= 500);
    }

    // What no decoder should make anything of, and what is not one of the lossless formats.
    void refusedInputs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        QTest::newRow("empty") << QByteArray() << int(AudioFormat::Flac);
        QTest::newRow("FLAC magic alone") << QByteArray("fLaC") << int(AudioFormat::Flac);
        QTest::newRow("garbage as FLAC") << QByteArray(100000, '\xa5') << int(AudioFormat::Flac);
        QTest::newRow("garbage as WAV") << QByteArray("RIFF\xff\xff\xff\xffWAVEfmt ") + QByteArray(5000, 'x')
                                        << int(AudioFormat::Wav);
        QTest::newRow("garbage as APE") << QByteArray("MAC ") + QByteArray(5000, '\x01') << int(AudioFormat::Ape);
        QTest::newRow("garbage as ALAC") << QByteArray(4, '\0') + "ftypM4A " + QByteArray(5000, '\0')
                                         << int(AudioFormat::Alac);
        QTest::newRow("lossy format") << QByteArray(5000, '\xff') << int(AudioFormat::Mp3);
    }
    void refusedInputs() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        const SpectrumCheck check = analyseSpectrumBytes(bytes, AudioFormat(format), 0);
        QVERIFY(!check.measured);
        QVERIFY(!check.suspectedTranscode);
    }

    // A real FLAC cut short, or with its middle overwritten: judged on what decodes, or not
    // at all, and never a crash.
    void damagedFlac_data() {
        QTest::addColumn<int>("keep");
        QTest::addColumn<bool>("scribble");
        QTest::newRow("first 5 %") << 5 << false;
        QTest::newRow("first half") << 50 << false;
        QTest::newRow("middle overwritten") << 100 << true;
    }
    void damagedFlac() {
        QFETCH(int, keep);
        QFETCH(bool, scribble);
        QString error;
        double band = 0;
        QByteArray flac = made(QStringLiteral("damaged"), {QStringLiteral("whitenoise")}, 44100, 0,
                               &band, &error);
        QVERIFY2(!flac.isEmpty(), qPrintable(error));
        flac.truncate(flac.size() * keep / 100);
        if (scribble)
            flac.replace(flac.size() / 3, flac.size() / 3, QByteArray(flac.size() / 3, '\x5a'));
        const SpectrumCheck check = analyseSpectrumBytes(flac, AudioFormat::Flac, 20000);
        QVERIFY(!check.suspectedTranscode);
    }

    // The judgement alone, on spectra drawn to the point: a cliff is a cut, a slope however
    // deep is not, and a cliff that some windows' treble crosses is the music's.
    void shelves_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("cliff at 16 kHz") << 0 << true;
        QTest::newRow("slope of 24 dB an octave") << 1 << false;
        QTest::newRow("cliff crossed in a third of the windows") << 2 << false;
        QTest::newRow("cliff at 21 kHz") << 3 << false;
        QTest::newRow("silence") << 4 << false;
    }
    void shelves() {
        QFETCH(int, shape);
        QFETCH(bool, flagged);
        const auto level = [shape](double hz, int window) {
            switch (shape) {
            case 0: return hz < 16000 ? -40.0 : -140.0;
            case 1: return -40.0 - 24 * std::log2(std::max(hz, 1000.0) / 1000);
            case 2: return hz < 16000 || window % 3 == 0 ? -40.0 : -140.0;
            case 3: return hz < 21000 ? -40.0 : -140.0;
            default: return -200.0;
            }
        };
        const SpectrumCheck check = judgeSpectra(spectra(32, level));
        QCOMPARE(check.suspectedTranscode, flagged);
        QCOMPARE(check.measured, shape != 4);
        if (flagged)
            QVERIFY(std::abs(check.cutoffHz - 16000) <= 100);
    }
};

QTEST_GUILESS_MAIN(TestSpectrum)
#include "tst_spectrum.moc"
