// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/audiofixtures.h"
#include "tests/support/testhelpers.h"

#include "audio/audiocheck.h"
#include "audio/audioquality.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

// Lets AudioCheck values travel through QTest data columns.
Q_DECLARE_METATYPE(quavrel::AudioCheck)

using namespace quavrel;

namespace {

// The metadata blocks of a FLAC file end where its first frame starts.
qsizetype flacAudioStart(const QByteArray &flac) {
    // Starts after the 4-byte FLAC stream marker; each metadata block has a 4-byte header, one
    // byte of last-block flag and type, then a 24-bit big-endian length.
    qsizetype at = 4;
    for (;;) {
        const auto kind = quint8(flac.at(at));
        // Skips header and body: a first block of length 34 takes at from 4 to 4 + 4 + 34 = 42.
        at += 4 + ((quint8(flac.at(at + 1)) << 16) | (quint8(flac.at(at + 2)) << 8) |
                   quint8(flac.at(at + 3)));
        // The high bit marks the last metadata block, so the offset after it is where the audio
        // frames begin.
        if (kind & 0x80)
            return at;
    }
}

// An ID3v2 tag has a 10-byte header whose bytes 6 to 9 hold the tag size, 7 bits each.
qsizetype id3v2End(const QByteArray &mp3) {
    qsizetype size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | quint8(mp3.at(i));
    return 10 + size;
}

// Builds an AudioCheck by hand, as if read from a file; bits 0 stands for a depth that was not
// read, as for lossy formats.
AudioCheck made(const char *codec, bool lossless, int kbps, int hertz, int bits, int seconds) {
    AudioCheck audio;
    audio.isAudio = true;
    audio.format = audioFormatNamed(QString::fromLatin1(codec));
    audio.lossless = lossless;
    audio.bitrateKbps = kbps;
    audio.sampleRateHz = hertz;
    audio.bitDepth = bits;
    // Seconds become milliseconds: 205 gives 205000, shown as 3:25.
    audio.lengthMs = seconds * 1000;
    return audio;
}

// `audio` as the helper finds a lossless file whose spectrum stops at `cutoffHz` (0: runs on).
AudioCheck judged(AudioCheck audio, int cutoffHz) {
    // The spectrum carries the file's own sample rate; any cutoff above 0 marks the file as a
    // suspected transcode.
    audio.spectrum.measured = true;
    audio.spectrum.sampleRateHz = audio.sampleRateHz;
    audio.spectrum.suspectedTranscode = cutoffHz > 0;
    audio.spectrum.cutoffHz = cutoffHz;
    return audio;
}

} // namespace

class TestAudioCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void encoded_data();
    void encoded();
    void hostile_data();
    void hostile();
    void qualityLine_data();
    void qualityLine();
    void belowRate_data();
    void belowRate();
    void measuredBetter_data();
    void measuredBetter();
    void upgradeRefusal_data();
    void upgradeRefusal();
    void trialClip_data();
    void trialClip();

private:
    // Writes bytes to the temporary directory under name and returns the path, or an empty string
    // if opening or writing all of the bytes failed.
    QString saved(const QByteArray &bytes, const QString &name);

    // Holds every saved file for the whole test run; saved overwrites a file of the same name.
    QTemporaryDir m_dir;
    // Encoded fixtures by name, filled once in initTestCase; QtTest runs initTestCase before any
    // _data function, so hostile_data can read them.
    QHash<QString, QByteArray> m_audio;
};

QString TestAudioCheck::saved(const QByteArray &bytes, const QString &name) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Every encoder is there: scripts/deps installs them, so a missing one is a failure.
void TestAudioCheck::initTestCase() {
    // saved writes into this directory, so nothing below can work without it.
    QVERIFY(m_dir.isValid());
    // Each encoder's argument list, with %in and %out where test::encodedTone takes the file
    // paths; the WAV row passes an empty list.
    const QStringList flac = {"flac", "--silent", "-f", "-o", "%out", "%in"};
    const struct {
        const char *name;
        QStringList encoder;
        const char *suffix;
        int seconds, hertz, bits;
    } fixtures[] = {
        {"flac 16/44.1", flac, "flac", 3, 44100, 16},
        {"flac 24/96", flac, "flac", 2, 96000, 24},
        {"wav 16/44.1", {}, "wav", 2, 44100, 16},
        {"mp3 320 with ID3v2",
         {"lame", "--silent", "--cbr", "-b", "320", "--add-id3v2", "--tt", "Tone", "%in", "%out"},
         "mp3",
         3,
         44100,
         16},
        {"mp3 128", {"lame", "--silent", "--cbr", "-b", "128", "%in", "%out"}, "mp3", 3, 44100, 16},
        {"mp3 vbr", {"lame", "--silent", "-V", "2", "%in", "%out"}, "mp3", 3, 44100, 16},
        {"vorbis", {"oggenc", "-Q", "-q", "4", "-o", "%out", "%in"}, "ogg", 3, 44100, 16},
        {"opus", {"opusenc", "--quiet", "%in", "%out"}, "opus", 3, 48000, 16},
    };
    for (const auto &f : fixtures) {
        QString error;
        const QByteArray bytes = test::encodedTone(f.encoder, QString::fromLatin1(f.suffix),
                                                   f.seconds, f.hertz, f.bits, &error);
        // An empty result is a failure, with encodedTone's error message as the reason.
        QVERIFY2(!bytes.isEmpty(), qPrintable(error));
        m_audio.insert(QString::fromLatin1(f.name), bytes);
    }
}

// Bitrates are checked as a range, since lossless and VBR rates depend on the encoder.
void TestAudioCheck::encoded_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<int>("minKbps");
    QTest::addColumn<int>("maxKbps");
    QTest::addColumn<int>("hertz");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("seconds");

    QTest::newRow("FLAC 16 bit") << "flac 16/44.1"
                                 << "FLAC" << true << 1 << 1411 << 44100 << 16 << 3;
    QTest::newRow("FLAC 24 bit 96 kHz") << "flac 24/96"
                                        << "FLAC" << true << 1 << 4608 << 96000 << 24 << 2;
    QTest::newRow("WAV") << "wav 16/44.1"
                         << "WAV" << true << 1411 << 1411 << 44100 << 16 << 2;
    QTest::newRow("MP3 320 behind an ID3v2 tag") << "mp3 320 with ID3v2"
                                                 << "MP3" << false << 320 << 320 << 44100 << 0 << 3;
    QTest::newRow("MP3 128") << "mp3 128"
                             << "MP3" << false << 128 << 128 << 44100 << 0 << 3;
    QTest::newRow("MP3 VBR") << "mp3 vbr"
                             << "MP3" << false << 32 << 320 << 44100 << 0 << 3;
    QTest::newRow("Ogg Vorbis") << "vorbis"
                                << "Vorbis" << false << 1 << 500 << 44100 << 0 << 3;
    QTest::newRow("Ogg Opus") << "opus"
                              << "Opus" << false << 1 << 510 << 48000 << 0 << 3;
}

// Saved under a name that says something else: only the bytes count.
void TestAudioCheck::encoded() {
    QFETCH(QString, fixture);
    QFETCH(QString, codec);
    QFETCH(bool, lossless);
    QFETCH(int, minKbps);
    QFETCH(int, maxKbps);
    QFETCH(int, hertz);
    QFETCH(int, bits);
    QFETCH(int, seconds);

    const QByteArray bytes = m_audio.value(fixture);
    // The HTML name gives no hint of audio, so the result must come from the bytes alone.
    const QString path = saved(bytes, QStringLiteral("page.html"));
    QVERIFY(!path.isEmpty());
    const AudioCheck audio = checkAudio(path);
    QVERIFY(audio.isAudio);
    QCOMPARE(audio.codec(), codec);
    QCOMPARE(audio.lossless, lossless);
    QVERIFY2(audio.bitrateKbps >= minKbps && audio.bitrateKbps <= maxKbps,
             qPrintable(QString::number(audio.bitrateKbps)));
    QCOMPARE(audio.sampleRateHz, hertz);
    QCOMPARE(audio.bitDepth, bits);
    // lengthSeconds is compared with whole seconds: 3 s of tone must read as 3.
    QCOMPARE(audio.lengthSeconds(), seconds);

    // The in-memory check must agree with the file check on format and length.
    const AudioCheck inMemory = checkAudioBytes(bytes);
    QCOMPARE(inMemory.format, audio.format);
    QCOMPARE(inMemory.lengthMs, audio.lengthMs);
}

void TestAudioCheck::hostile_data() {
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray flac = m_audio.value("flac 16/44.1");
    const QByteArray mp3 = m_audio.value("mp3 320 with ID3v2");
    const QByteArray wav = m_audio.value("wav 16/44.1");
    const QByteArray vorbis = m_audio.value("vorbis");
    const QByteArray opus = m_audio.value("opus");
    // A canonical 44-byte WAV header with its data chunk's size at offset 40 set to zero and the
    // RIFF size at offset 4 rewritten to match.
    QByteArray emptyWav = wav.left(44);
    emptyWav.replace(40, 4, QByteArray(4, '\0'));
    emptyWav.replace(4, 4, QByteArray::fromHex("24000000"));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("HTML error page")
        << QByteArray("<!DOCTYPE html>\n<html><head><title>403</title></head>"
                      "<body><h1>链接已过期</h1></body></html>\n");
    QTest::newRow("JSON") << QByteArray(R"({"error":"expired","code":403})");
    QTest::newRow("text") << QByteArray("Access denied\n");
    QTest::newRow("random bytes") << test::randomBytes(65536, 19);
    QTest::newRow("FLAC cut in its header") << flac.left(30);
    // Every metadata block kept, the first audio frame cut off.
    QTest::newRow("FLAC headers, no frames") << flac.left(flacAudioStart(flac));
    // One leading byte moves the stream marker off offset 0, so the FLAC must not be found by
    // searching ahead.
    QTest::newRow("FLAC behind a zero byte") << QByteArray(1, '\0') + flac;
    // Cut short, but whole as far as its headers go.
    QTest::newRow("FLAC cut in its frames") << flac.left(flac.size() * 2 / 3);
    QTest::newRow("Ogg Vorbis cut short") << vorbis.left(vorbis.size() * 2 / 3);
    QTest::newRow("Opus cut short") << opus.left(opus.size() - 100);
    // The MP3 is CBR with an Info frame counting the whole file's frames, and half the file is
    // left.
    QTest::newRow("MP3 cut short of what its Info frame counts") << mp3.left(mp3.size() / 2);
    QTest::newRow("MP3 that is all ID3v2") << mp3.left(id3v2End(mp3));
    // Half of the tag's own length, so the tag size claims bytes that are not there.
    QTest::newRow("ID3v2 claiming more than the file") << mp3.left(id3v2End(mp3) / 2);
    QTest::newRow("one MP3 frame header, then noise")
        << QByteArray::fromHex("fffb9000") + test::randomBytes(4000, 19);
    // 128 bytes in all, the size of an ID3v1 tag.
    QTest::newRow("ID3v1 tag only") << QByteArray("TAG") + QByteArray(125, ' ');
    QTest::newRow("APE tag only") << QByteArray("APETAGEX") + QByteArray(24, '\0');
    QTest::newRow("WAV header, no data") << emptyWav;
    QTest::newRow("WAV cut after its header") << wav.left(44);
    QTest::newRow("MP4 ftyp only")
        << QByteArray::fromHex("00000018") + "ftypM4A " + QByteArray(4, '\0') + "M4A mp42";
    // An Ogg page whose stream is neither Vorbis nor Opus.
    QTest::newRow("Ogg page of something else")
        << QByteArray("OggS") + QByteArray(24, '\0') + "\x01theora" + test::randomBytes(200, 19);
}

// Saved under a song's name: the name does not make them audio.
void TestAudioCheck::hostile() {
    QFETCH(QByteArray, bytes);

    // Saved under an .mp3 name to show that the extension does not make bytes audio.
    const QString path = saved(bytes, QStringLiteral("song.mp3"));
    QVERIFY(!path.isEmpty());
    QVERIFY(!checkAudio(path).isAudio);
    QVERIFY(!checkAudioBytes(bytes).isAudio);
    // Whatever is not audio gets an empty quality line.
    QCOMPARE(quavrel::qualityLine(checkAudio(path)), QString());
}

// Lossless formats show sample rate and depth, lossy ones show kbps; rates in kHz lose trailing
// zeros, 22050 giving 22.05 and 96000 giving 96.
void TestAudioCheck::qualityLine_data() {
    QTest::addColumn<AudioCheck>("audio");
    QTest::addColumn<QString>("line");

    QTest::newRow("FLAC") << made("FLAC", true, 900, 44100, 16, 205)
                          << QString::fromUtf8("FLAC · 44.1 kHz · 16 bit · 3:25");
    QTest::newRow("FLAC hi-res") << made("FLAC", true, 3000, 96000, 24, 65)
                                 << QString::fromUtf8("FLAC · 96 kHz · 24 bit · 1:05");
    // A depth of 0 is left out of the line.
    QTest::newRow("ALAC without a depth")
        << made("ALAC", true, 900, 22050, 0, 9) << QString::fromUtf8("ALAC · 22.05 kHz · 0:09");
    QTest::newRow("MP3") << made("MP3", false, 320, 44100, 0, 205)
                         << QString::fromUtf8("MP3 · 320 kbps · 3:25");
    // 3725 s is one hour, 2 min, 5 s, so the length takes the h:mm:ss form 1:02:05.
    QTest::newRow("over an hour") << made("Vorbis", false, 160, 44100, 0, 3725)
                                  << QString::fromUtf8("Vorbis · 160 kbps · 1:02:05");
    QTest::newRow("not audio") << AudioCheck() << QString();
    // A measured cutoff adds a transcode note with the cutoff in kHz.
    QTest::newRow("transcode") << judged(made("FLAC", true, 900, 44100, 16, 245), 16000)
                               << QString::fromUtf8("FLAC · 44.1 kHz · 16 bit · 4:05 · 疑似有损转码（频谱止于 16 kHz）");
    // The cutoff is rounded to a tenth of a kHz: 16750 Hz shows as 16.8.
    QTest::newRow("transcode, cut to the tenth")
        << judged(made("WAV", true, 1411, 48000, 16, 245), 16750)
        << QString::fromUtf8("WAV · 48 kHz · 16 bit · 4:05 · 疑似有损转码（频谱止于 16.8 kHz）");
    // A spectrum measured with no cutoff adds nothing to the line.
    QTest::newRow("judged lossless") << judged(made("FLAC", true, 900, 44100, 16, 205), 0)
                                     << QString::fromUtf8("FLAC · 44.1 kHz · 16 bit · 3:25");
}

void TestAudioCheck::qualityLine() {
    QFETCH(AudioCheck, audio);
    QFETCH(QString, line);
    QCOMPARE(quavrel::qualityLine(audio), line);
}

// The rows show the rule: a lossy file is below "flac", and one at under 90 % of a numeric rate is
// below it, 90 % of 320 being 288.
void TestAudioCheck::belowRate_data() {
    QTest::addColumn<AudioCheck>("audio");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("warning");

    const QString mp3At128 = QString::fromUtf8("低于所选品质：MP3 128 kbps");
    QTest::newRow("FLAC for flac") << made("FLAC", true, 900, 44100, 16, 200) << "flac"
                                   << "";
    QTest::newRow("MP3 320 for flac") << made("MP3", false, 320, 44100, 0, 200) << "flac"
                                      << QString::fromUtf8("低于所选品质：MP3 320 kbps");
    QTest::newRow("MP3 128 for flac")
        << made("MP3", false, 128, 44100, 0, 200) << "flac" << mp3At128;
    QTest::newRow("MP3 128 for 320") << made("MP3", false, 128, 44100, 0, 200) << "320" << mp3At128;
    // 300 and 288 are at least 288, so neither is below 320; 287 is.
    QTest::newRow("VBR 300 for 320") << made("MP3", false, 300, 44100, 0, 200) << "320"
                                     << "";
    QTest::newRow("MP3 288 for 320") << made("MP3", false, 288, 44100, 0, 200) << "320"
                                     << "";
    QTest::newRow("MP3 287 for 320") << made("MP3", false, 287, 44100, 0, 200) << "320"
                                     << QString::fromUtf8("低于所选品质：MP3 287 kbps");
    // 90 % of 128 is 115.2, and 96 is under it.
    QTest::newRow("AAC 96 for 128") << made("AAC", false, 96, 44100, 0, 200) << "128"
                                    << QString::fromUtf8("低于所选品质：AAC 96 kbps");
    QTest::newRow("MP3 128 for 128") << made("MP3", false, 128, 44100, 0, 200) << "128"
                                     << "";
    QTest::newRow("WAV for 236") << made("WAV", true, 1411, 44100, 16, 200) << "236"
                                 << "";
    // An empty or unrecognised rate gives no warning at all.
    QTest::newRow("no rate") << made("MP3", false, 128, 44100, 0, 200) << ""
                             << "";
    QTest::newRow("unknown rate") << made("MP3", false, 128, 44100, 0, 200) << "best"
                                  << "";
    // The rate name is matched without regard to case.
    QTest::newRow("FLAC in another case") << made("MP3", false, 320, 44100, 0, 200) << "FLAC"
                                          << QString::fromUtf8("低于所选品质：MP3 320 kbps");
    // A rate with trailing letters is read by its digits: "320k" counts as 320.
    QTest::newRow("rate by its digits") << made("MP3", false, 128, 44100, 0, 200) << "320k"
                                        << mp3At128;
    QTest::newRow("not audio") << AudioCheck() << "flac"
                               << "";
    // 19950 Hz rounds to 20.0 kHz and shows as 20.
    const AudioCheck transcode = judged(made("FLAC", true, 900, 44100, 16, 200), 19950);
    QTest::newRow("transcode for flac")
        << transcode << "flac" << QString::fromUtf8("低于所选品质：疑似有损转码（频谱止于 20 kHz）");
    // A suspected transcode is below "flac" but not below a lossy rate.
    QTest::newRow("transcode for 320") << transcode << "320" << "";
}

void TestAudioCheck::belowRate() {
    QFETCH(AudioCheck, audio);
    QFETCH(QString, rate);
    QFETCH(QString, warning);
    // The boolean and the warning text must agree: a warning exactly when belowRate is true.
    QCOMPARE(quavrel::belowRate(audio, rate), !warning.isEmpty());
    QCOMPARE(belowRateWarning(audio, rate), warning);
}

// Lossless beats lossy; within a lossy format the saved file must be under 90 % of the arrived
// rate, so 287 is beaten by 320 and 288 is not.
void TestAudioCheck::measuredBetter_data() {
    QTest::addColumn<AudioCheck>("arrived");
    QTest::addColumn<AudioCheck>("saved");
    QTest::addColumn<bool>("better");

    const AudioCheck flac = made("FLAC", true, 900, 44100, 16, 200);
    const AudioCheck mp3At320 = made("MP3", false, 320, 44100, 0, 200);
    QTest::newRow("FLAC over MP3 320") << flac << mp3At320 << true;
    QTest::newRow("WAV over AAC 256") << made("WAV", true, 1411, 44100, 16, 200)
                                      << made("AAC", false, 256, 44100, 0, 200) << true;
    QTest::newRow("MP3 128 over MP3 320")
        << made("MP3", false, 128, 44100, 0, 200) << mp3At320 << false;
    QTest::newRow("MP3 320 over FLAC") << mp3At320 << flac << false;
    QTest::newRow("MP3 320 over MP3 320") << mp3At320 << mp3At320 << false;
    QTest::newRow("MP3 320 over MP3 128")
        << mp3At320 << made("MP3", false, 128, 44100, 0, 200) << true;
    QTest::newRow("MP3 320 over VBR 300")
        << mp3At320 << made("MP3", false, 300, 44100, 0, 200) << false;
    QTest::newRow("MP3 320 over MP3 288")
        << mp3At320 << made("MP3", false, 288, 44100, 0, 200) << false;
    QTest::newRow("MP3 320 over MP3 287")
        << mp3At320 << made("MP3", false, 287, 44100, 0, 200) << true;
    QTest::newRow("FLAC over the same FLAC") << flac << flac << false;
    // Between lossless files one is better when its rate or depth is higher and neither is lower.
    QTest::newRow("FLAC 24/96 over FLAC 16/44.1")
        << made("FLAC", true, 3000, 96000, 24, 200) << flac << true;
    QTest::newRow("FLAC 24/44.1 over FLAC 16/44.1")
        << made("FLAC", true, 1500, 44100, 24, 200) << flac << true;
    QTest::newRow("FLAC 16/48 over FLAC 16/44.1")
        << made("FLAC", true, 1000, 48000, 16, 200) << flac << true;
    QTest::newRow("FLAC 16/96 over FLAC 24/48: one higher, one lower")
        << made("FLAC", true, 1500, 96000, 16, 200) << made("FLAC", true, 1500, 48000, 24, 200)
        << false;
    QTest::newRow("FLAC 16/44.1 over FLAC 24/96")
        << flac << made("FLAC", true, 3000, 96000, 24, 200) << false;
    // An unread depth does not count as lower: at the same rate it is not better, at a higher rate
    // it is.
    QTest::newRow("ALAC of unread depth, 44.1, over FLAC 16/44.1")
        << made("ALAC", true, 900, 44100, 0, 200) << flac << false;
    QTest::newRow("ALAC of unread depth, 96, over FLAC 24/48")
        << made("ALAC", true, 3000, 96000, 0, 200) << made("FLAC", true, 1500, 48000, 24, 200)
        << true;
    // Something that is not audio is never better, nor is it ever beaten.
    QTest::newRow("FLAC over what is not audio") << flac << AudioCheck() << false;
    QTest::newRow("what is not audio over MP3 128")
        << AudioCheck() << made("MP3", false, 128, 44100, 0, 200) << false;
    // A transcode is a lossy file dressed as lossless: it never takes a true one's place.
    const AudioCheck transcode = judged(made("FLAC", true, 3000, 96000, 24, 200), 16000);
    const AudioCheck trueFlac = judged(flac, 0);
    QTest::newRow("transcode 24/96 over FLAC 16/44.1") << transcode << trueFlac << false;
    QTest::newRow("transcode over FLAC not judged") << transcode << flac << false;
    // A true lossless file does take a transcode's place, even at a lower rate and depth.
    QTest::newRow("FLAC 16/44.1 over transcode 24/96") << trueFlac << transcode << true;
    QTest::newRow("transcode over MP3 320") << transcode << mp3At320 << false;
    QTest::newRow("MP3 320 over transcode") << mp3At320 << transcode << false;
    // Between two transcodes the higher cutoff wins, but 16400 against 16000 is not enough of a
    // gain.
    QTest::newRow("transcode cut at 20 kHz over one at 16 kHz")
        << judged(flac, 20000) << judged(flac, 16000) << true;
    QTest::newRow("transcode cut at 16.4 kHz over one at 16 kHz")
        << judged(flac, 16400) << judged(flac, 16000) << false;
}

void TestAudioCheck::measuredBetter() {
    QFETCH(AudioCheck, arrived);
    QFETCH(AudioCheck, saved);
    QFETCH(bool, better);
    QCOMPARE(quavrel::measuredBetter(arrived, saved), better);
}

void TestAudioCheck::upgradeRefusal_data() {
    QTest::addColumn<AudioCheck>("arrived");
    QTest::addColumn<AudioCheck>("saved");
    QTest::addColumn<QString>("refusal");

    const AudioCheck mp3At320 = made("MP3", false, 320, 44100, 0, 200);
    // FLAC 16/44.1 of a given length in ms, for testing the length tolerance.
    const auto flacOf = [](int ms) {
        AudioCheck flac = made("FLAC", true, 900, 44100, 16, 0);
        flac.lengthMs = ms;
        return flac;
    };
    const QString notBetter = QString::fromUtf8("未替换原有文件：新文件品质不高于原有文件");
    const QString otherLength = QString::fromUtf8("未替换原有文件：时长不同，可能不是同一首歌");
    QTest::newRow("better, as long") << flacOf(200000) << mp3At320 << "";
    // Lengths within 2000 ms either way, bounds included, count as the same song; 2001 ms off
    // refuses.
    QTest::newRow("better, 2 s longer") << flacOf(202000) << mp3At320 << "";
    QTest::newRow("better, 2 s shorter") << flacOf(198000) << mp3At320 << "";
    QTest::newRow("better, 2.001 s longer") << flacOf(202001) << mp3At320 << otherLength;
    QTest::newRow("better, 2.001 s shorter") << flacOf(197999) << mp3At320 << otherLength;
    // A length of 0 is unread, and no length check is made.
    QTest::newRow("better, its length unread") << flacOf(0) << mp3At320 << "";
    QTest::newRow("not better") << made("MP3", false, 128, 44100, 0, 200) << mp3At320 << notBetter;
    // When the file is not better, that refusal is given even if the lengths also differ.
    QTest::newRow("not better, and of another length")
        << made("MP3", false, 128, 44100, 0, 100) << mp3At320 << notBetter;
    QTest::newRow("the saved file not audio")
        << flacOf(200000) << AudioCheck()
        << QString::fromUtf8("未替换原有文件：无法读取原有文件的品质");
}

void TestAudioCheck::upgradeRefusal() {
    QFETCH(AudioCheck, arrived);
    QFETCH(AudioCheck, saved);
    QFETCH(QString, refusal);
    QCOMPARE(quavrel::upgradeRefusal(arrived, saved), refusal);
}

void TestAudioCheck::trialClip_data() {
    QTest::addColumn<int>("fileMs");
    QTest::addColumn<int>("pageMs");
    QTest::addColumn<QString>("refusal");

    const auto clip = [](const char *file, const char *page) {
        return QString::fromUtf8("只下载到试听片段（%1 / %2）")
            .arg(QLatin1String(file), QLatin1String(page));
    };
    // Lengths are shown rounded to the second in m:ss, or h:mm:ss past an hour.
    QTest::newRow("30 s of 4:05") << 30'000 << 245'000 << clip("0:30", "4:05");
    QTest::newRow("90 s of 4:05") << 90'000 << 245'000 << clip("1:30", "4:05");
    QTest::newRow("whole") << 245'000 << 245'000 << "";
    QTest::newRow("longer than the page") << 300'000 << 245'000 << "";
    // Under 80 % and 20 s short, both.
    QTest::newRow("just under 80 %") << 195'999 << 245'000 << clip("3:16", "4:05");
    QTest::newRow("80 %") << 196'000 << 245'000 << "";
    // 80000 of 100000 is exactly 80 % and 20 s short, so it is not; 79999 is both, and shows as
    // 1:20.
    QTest::newRow("20 s short, under 80 %") << 80'000 << 100'000 << "";
    QTest::newRow("20 s short, under 80 % by a hair") << 79'999 << 100'000 << clip("1:20", "1:40");
    // A third of the page, but only 19.9 s short, so it is not a clip.
    QTest::newRow("a third, but 19.9 s short") << 10'000 << 29'900 << "";
    QTest::newRow("an hour's page") << 30'000 << 3'725'000 << clip("0:30", "1:02:05");
    // A length of 0 on either side means nothing is judged.
    QTest::newRow("page length unknown") << 30'000 << 0 << "";
    QTest::newRow("file length unknown") << 0 << 245'000 << "";
}

// A file far shorter than its page says is a trial clip; nothing is judged without both.
void TestAudioCheck::trialClip() {
    QFETCH(int, fileMs);
    QFETCH(int, pageMs);
    QFETCH(QString, refusal);
    AudioCheck audio = made("MP3", false, 320, 44100, 0, 0);
    audio.lengthMs = fileMs;
    QCOMPARE(trialClipRefusal(audio, pageMs), refusal);
    // A file that is not audio is never judged a clip, whatever its length.
    audio.isAudio = false;
    QCOMPARE(trialClipRefusal(audio, pageMs), QString());
}

QTEST_GUILESS_MAIN(TestAudioCheck)
#include "tst_audiocheck.moc"
