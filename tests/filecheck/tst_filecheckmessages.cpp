// SPDX-License-Identifier: GPL-3.0-or-later
// What the program and its file-check helper say to each other: each message comes through
// whole, and the program takes nothing from a reply that is not whole and well-formed.

#include "filecheck/filecheckmessages.h"
#include "filecheck/wireformat.h"
#include "lyrics/lyricstext.h"

#include <QTest>

using namespace quavrel;
using namespace quavrel::filecheck;

// Registered so a SpectrumCheck can be a QTest data column in impossibleSpectraRefused_data.
Q_DECLARE_METATYPE(quavrel::SpectrumCheck)

class TestFileCheckMessages : public QObject {
    Q_OBJECT

private:
    // Every written flag is set and every tag number differs, so a round trip that drops or swaps
    // a field fails a comparison. The title ends in a character outside the BMP, so a surrogate
    // pair crosses too.
    static ExamineReply sampleReply() {
        ExamineReply reply;
        reply.audio = {true, AudioFormat::Flac, true, 900, 44100, 16, 205000};
        reply.tags.title = QStringLiteral("夜曲 \U0001F319");
        reply.tags.artist = QStringLiteral("Tide/Pool");
        reply.tags.track = 4;
        reply.tags.trackTotal = 12;
        reply.tags.disc = 2;
        reply.tags.discTotal = 3;
        reply.tags.year = 2024;
        reply.written.ok = true;
        reply.written.changed = true;
        reply.written.lyricsAdded = true;
        return reply;
    }

private slots:
    // Each request kind is encoded and read back. requestJob names the job a frame carries, and
    // each reader rebuilds the fields of its own kind only.
    void requestsComeThrough() {
        ExamineRequest request;
        request.fill = true;
        request.wanted.album = QStringLiteral("Harbour Lights");
        request.wanted.track = 7;
        request.coverJpeg = QByteArray("\xff\xd8jpeg", 6);
        request.lyrics = {QStringLiteral("[00:01.00]夜曲\n"), true};
        const QByteArray sent = examineRequest(request);
        QCOMPARE(requestJob(sent), Job::Examine);
        const auto read = readExamineRequest(sent);
        QVERIFY(read);
        QVERIFY(read->fill);
        QCOMPARE(read->wanted, request.wanted);
        QCOMPARE(read->coverJpeg, request.coverJpeg);
        QCOMPARE(read->lyrics, request.lyrics);

        // Lyrics past their bound are cut to whole lines before they go.
        request.lyrics.text = QStringLiteral("[00:01.00]一行\n").repeated(40'000);
        // The text is 40,000 lines of 17 UTF-8 bytes each (10 ASCII, two CJK characters of 3
        // bytes, a newline), 680,000 bytes in all. The reader must see it within LyricsByteLimit
        // and ending on a line break.
        const auto cut = readExamineRequest(examineRequest(request));
        QVERIFY(cut);
        QVERIFY(cut->lyrics.text.toUtf8().size() <= LyricsByteLimit);
        QVERIFY(cut->lyrics.text.endsWith(u'\n'));

        QCOMPARE(requestJob(coverRequest("png")), Job::Cover);
        QCOMPARE(readCoverRequest(coverRequest("png")), QByteArray("png"));
        // A probe frame read as a cover request yields nothing, so a reader takes only frames of
        // its own job.
        QVERIFY(!readCoverRequest(probeRequest()));
        QCOMPARE(requestJob(probeRequest()), Job::Probe);
        // Four bytes that name no known job give an empty result rather than a guess.
        QVERIFY(!requestJob(QByteArray("\x09\x00\x00\x00", 4)));
    }

    // Zero stands for an absent number, as the "no disc" and "a number alone" rows use it.
    void placeComesThrough_data() {
        QTest::addColumn<int>("track");
        QTest::addColumn<int>("trackTotal");
        QTest::addColumn<int>("disc");
        QTest::addColumn<int>("discTotal");
        QTest::newRow("all known") << 5 << 12 << 1 << 2;
        QTest::newRow("no disc") << 7 << 9 << 0 << 0;
        QTest::newRow("a number alone") << 3 << 0 << 0 << 0;
        // Bounding is the tagger's: what the page said crosses as it is.
        QTest::newRow("past any bound") << 9999 << 1000 << 9999 << 9999;
    }
    // The song's place on its album goes to the helper and what the file holds comes back, in
    // the right fields.
    void placeComesThrough() {
        QFETCH(int, track);
        QFETCH(int, trackTotal);
        QFETCH(int, disc);
        QFETCH(int, discTotal);
        ExamineRequest request;
        request.fill = true;
        request.wanted.title = QStringLiteral("Tide");
        request.wanted.track = track;
        request.wanted.trackTotal = trackTotal;
        request.wanted.disc = disc;
        request.wanted.discTotal = discTotal;
        request.wanted.year = 2024;
        // The request is checked first: the wanted tags must survive encoding unchanged.
        const auto read = readExamineRequest(examineRequest(request));
        QVERIFY(read);
        QCOMPARE(read->wanted, request.wanted);

        ExamineReply reply = sampleReply();
        // The reply carries the same tags back, so both directions are checked with the same
        // numbers and a swap of track and disc fields shows.
        reply.tags = request.wanted;
        const auto back = readExamineReply(examineReply(reply));
        QVERIFY(back);
        QCOMPARE(back->tags.track, track);
        QCOMPARE(back->tags.trackTotal, trackTotal);
        QCOMPARE(back->tags.disc, disc);
        QCOMPARE(back->tags.discTotal, discTotal);
        QCOMPARE(back->tags.year, 2024);
    }

    void repliesComeThrough() {
        const ExamineReply sent = sampleReply();
        const auto read = readExamineReply(examineReply(sent));
        QVERIFY(read);
        QCOMPARE(read->audio.format, sent.audio.format);
        QCOMPARE(read->audio.lengthMs, sent.audio.lengthMs);
        QCOMPARE(read->tags, sent.tags);
        QCOMPARE(read->written.changed, true);
        QCOMPARE(read->written.lyricsAdded, true);

        // A cover reply with a JPEG and an empty error string.
        const auto cover = readCoverReply(coverReply({QByteArray("jpeg"), QString()}));
        QVERIFY(cover);
        QCOMPARE(cover->jpeg, QByteArray("jpeg"));
        // Only socketError is compared; 13 must land in that field and not in the other.
        const auto probe = readProbeReply(probeReply({1, 13}));
        QVERIFY(probe);
        QCOMPARE(probe->socketError, 13);
    }

    // A file's own title may be megabytes; what crosses is cut, a pair of surrogates whole.
    void longTextsCutBeforeTheyGo() {
        ExamineReply sent = sampleReply();
        // The title is one unit over the limit, and cutting at the limit would split the final
        // pair. So the whole pair goes and the title comes back at limit−1 units.
        sent.tags.title = QString(MaxReplyTextCharacters - 1, u'a') + QStringLiteral("\U0001F319");
        // All BMP characters, so the cut lands exactly at MaxReplyTextCharacters.
        sent.tags.artist = QString(5'000'000, u'歌');
        const auto read = readExamineReply(examineReply(sent));
        QVERIFY(read);
        QCOMPARE(read->tags.title, QString(MaxReplyTextCharacters - 1, u'a'));
        QCOMPARE(read->tags.artist.size(), MaxReplyTextCharacters);
    }

    void brokenRepliesRefused_data() {
        QTest::addColumn<QByteArray>("reply");
        // Every row damages this one valid reply in one place, so the damage alone must cause the
        // refusal.
        const QByteArray whole = examineReply(sampleReply());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << whole.left(whole.size() - 1);
        // Any bytes after a whole reply are refused, not ignored.
        QTest::newRow("one byte over") << whole + 'x';
        // The first four bytes, where the flag sits, are overwritten so the flag reads as neither
        // true nor false.
        QTest::newRow("flag neither 0 nor 1") << QByteArray(4, '\x02') + whole.mid(4);
        QTest::newRow("negative length")
            << FrameWriter().flag(true).number(-5).body() + whole.mid(8);
        QTest::newRow("length past the end")
            << FrameWriter().flag(true).number(0x7fffffff).body() + whole.mid(8);
        ExamineReply negative = sampleReply();
        negative.audio.lengthMs = -1;
        // Negative song length is refused even though the frame itself is well formed.
        QTest::newRow("negative length of the song") << examineReply(negative);
        // Builds a reply from sampleReply with one tag field changed by `change`.
        const auto withTags = [](auto change) {
            ExamineReply reply = sampleReply();
            change(reply.tags);
            return examineReply(reply);
        };
        QTest::newRow("negative track total") << withTags([](SongTags &t) { t.trackTotal = -1; });
        QTest::newRow("negative disc") << withTags([](SongTags &t) { t.disc = -2; });
        QTest::newRow("negative disc total") << withTags([](SongTags &t) { t.discTotal = -3; });
        // The flag, then the format's name ("FLAC": its length and four bytes).
        const QByteArray afterFormat = whole.mid(12);
        QTest::newRow("format's name past its bound")
            << FrameWriter().flag(true).text(QString(100, u'X')).body() + afterFormat;
    }
    void brokenRepliesRefused() {
        QFETCH(QByteArray, reply);
        QVERIFY(!readExamineReply(reply));
    }

    // What the program names the file by comes from the format: only the ones it knows.
    void unknownFormatIsNoAudio_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("a path") << QStringLiteral("../x");
        QTest::newRow("none") << QString();
        QTest::newRow("another case") << QStringLiteral("flac");
    }
    // The name is replaced before byte 12. The reply is still read, but a name matching no known
    // format exactly, such as lower-case "flac", gives no audio and format None.
    void unknownFormatIsNoAudio() {
        QFETCH(QString, name);
        const QByteArray whole = examineReply(sampleReply());
        const auto read =
            readExamineReply(FrameWriter().flag(true).text(name).body() + whole.mid(12));
        QVERIFY(read);
        QVERIFY(!read->audio.isAudio);
        QCOMPARE(read->audio.format, AudioFormat::None);
    }

    // A self-consistent suspected transcode: measured, suspected, a 16 kHz cut below half of 44.1
    // kHz, and Bands levels. Bands below 185 sit between -30.5 and -39.5 dB and the rest sit at
    // FloorDb.
    static SpectrumCheck transcode() {
        SpectrumCheck spectrum;
        spectrum.measured = true;
        spectrum.suspectedTranscode = true;
        spectrum.cutoffHz = 16000;
        spectrum.sampleRateHz = 44100;
        for (int band = 0; band < SpectrumCheck::Bands; ++band)
            spectrum.bandsDb.append(band < 185 ? -30.5f - float(band % 10)
                                               : SpectrumCheck::FloorDb);
        return spectrum;
    }

    void spectrumComesThrough() {
        ExamineReply sent = sampleReply();
        sent.audio.spectrum = transcode();
        const auto read = readExamineReply(examineReply(sent));
        QVERIFY(read);
        // The whole SpectrumCheck is compared, so every band level must come back exactly, not
        // just near.
        QCOMPARE(read->audio.spectrum, sent.audio.spectrum);
    }

    // A helper in a hostile file's hands may say anything of a spectrum: what no helper of
    // ours sends is no reply.
    void impossibleSpectraRefused_data() {
        QTest::addColumn<SpectrumCheck>("spectrum");
        QTest::addColumn<bool>("lossless");
        // Each row starts from transcode() and breaks one rule. The lossless column lets the last
        // row keep a valid spectrum but mark the file lossy.
        SpectrumCheck spectrum = transcode();
        spectrum.bandsDb.removeLast();
        QTest::newRow("a band short") << spectrum << true;
        spectrum = transcode();
        spectrum.bandsDb[3] = 1e6f;
        QTest::newRow("a band far over full scale") << spectrum << true;
        spectrum = transcode();
        spectrum.cutoffHz = 30000;
        // 30000 Hz is past 22050 Hz, half of the 44.1 kHz rate.
        QTest::newRow("cut past half the rate") << spectrum << true;
        spectrum = transcode();
        spectrum.cutoffHz = 0;
        QTest::newRow("suspected with no cut") << spectrum << true;
        spectrum = transcode();
        spectrum.suspectedTranscode = false;
        QTest::newRow("a cut not suspected") << spectrum << true;
        spectrum = transcode();
        spectrum.sampleRateHz = 0;
        QTest::newRow("no rate") << spectrum << true;
        spectrum = transcode();
        spectrum.measured = false;
        QTest::newRow("suspected, not measured") << spectrum << true;
        // A spectrum is refused on a file not marked lossless, since a lossy file's sound is not
        // judged.
        QTest::newRow("of a lossy file") << transcode() << false;
    }
    void impossibleSpectraRefused() {
        QFETCH(SpectrumCheck, spectrum);
        QFETCH(bool, lossless);
        ExamineReply sent = sampleReply();
        sent.audio.spectrum = spectrum;
        // lossless is set after the spectrum, so each row's pairing decides the outcome.
        sent.audio.lossless = lossless;
        QVERIFY(!readExamineReply(examineReply(sent)));
    }

    void everyFormatComesThrough_data() {
        QTest::addColumn<AudioFormat>("format");
        // One row per entry in AudioFormats, named by its traits, so any format added to that
        // table is round-tripped here too.
        for (const AudioFormatTraits &traits : AudioFormats)
            QTest::newRow(traits.name) << traits.format;
    }
    void everyFormatComesThrough() {
        QFETCH(AudioFormat, format);
        ExamineReply sent = sampleReply();
        // Only the format changes, so each failure points at that format's encoding or reading.
        sent.audio.format = format;
        const auto read = readExamineReply(examineReply(sent));
        QVERIFY(read);
        QVERIFY(read->audio.isAudio);
        QCOMPARE(read->audio.format, format);
    }
};

QTEST_GUILESS_MAIN(TestFileCheckMessages)
#include "tst_filecheckmessages.moc"
