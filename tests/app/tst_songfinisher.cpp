// SPDX-License-Identifier: GPL-3.0-or-later
// A song's whole file finished through the sandboxed helper, on real files made at test time:
// what its quality line says of a transcode, what the library is to keep of its sound, and
// that a transcode never takes a true lossless file's place.

#include "app/songfacts.h"
#include "app/songfinisher.h"
#include "filecheck/filecheckclient.h"
#include "tests/support/audiofixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quavrel;

// Each row writes one of three fixture files under a ".part" name, passes it through finishSong
// with a requested rate, and checks the returned FileVerdict rather than the saved file.
class TestSongFinisher : public QObject {
    Q_OBJECT

private:
    // Holds every file the rows write; it is removed with the test object once the run ends.
    QTemporaryDir m_dir;
    // The fixtures are built once in initTestCase and shared by all rows. Rows pick them by index:
    // 0 is this lossless FLAC, 1 is the transcoded FLAC and 2 is the MP3.
    QByteArray m_true;
    QByteArray m_transcode;
    QByteArray m_mp3;
    // One client is shared by every row, so each finishSong call goes through the same sandboxed
    // helper.
    FileCheckClient m_files;

    // Returns an empty path if the file cannot be opened or only part of it is written. Truncate
    // matters because the same name is reused across rows: a shorter file must not keep the tail
    // of the one written before it.
    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    // If any fixture comes back empty, the whole test stops here with the generator's error text,
    // before any row runs.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QString error;
        m_true = test::noiseFlac(0, &error);
        QVERIFY2(!m_true.isEmpty(), qPrintable(error));
        m_transcode = test::noiseFlac(128, &error);
        QVERIFY2(!m_transcode.isEmpty(), qPrintable(error));
        m_mp3 = test::mp3Tone(320, 3, &error);
        QVERIFY2(!m_mp3.isEmpty(), qPrintable(error));
    }

    // Saved, never failed; the verdict in the quality line and the warning, the sound kept.
    void verdictShownAndKept_data() {
        QTest::addColumn<int>("file"); // 0 true FLAC, 1 transcode, 2 MP3
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<bool>("warned");
        // Only a transcode requested as "flac" is warned about. The same file requested as "320"
        // gets the same verdict but no warning, and an MP3 is not judged at all.
        QTest::newRow("true FLAC asked as flac") << 0 << "flac" << int(SoundRecord::Verdict::Lossless) << false;
        QTest::newRow("transcode asked as flac")
            << 1 << "flac" << int(SoundRecord::Verdict::SuspectedTranscode) << true;
        QTest::newRow("transcode asked as 320")
            << 1 << "320" << int(SoundRecord::Verdict::SuspectedTranscode) << false;
        QTest::newRow("MP3 asked as 320") << 2 << "320" << int(SoundRecord::Verdict::NotJudged) << false;
    }
    void verdictShownAndKept() {
        QFETCH(int, file);
        QFETCH(QString, rate);
        QFETCH(int, verdict);
        QFETCH(bool, warned);
        // Any index other than 0 or 1 falls through to the MP3.
        const QByteArray &bytes = file == 0 ? m_true : file == 1 ? m_transcode : m_mp3;
        const QString path = write(QStringLiteral("song.part"), bytes);
        // The request carries no song facts, so there is no earlier file to weigh against this
        // one.
        const DownloadManager::FileVerdict finished = finishSong(m_files, path, {rate, {}});
        // Every row is accepted, including a suspected transcode: the verdict is reported, never
        // used to refuse the file.
        QVERIFY(finished.accepted);
        QCOMPARE(int(finished.sound.verdict), verdict);
        QVERIFY(finished.sound.lengthMs > 0);
        const bool transcode = verdict == int(SoundRecord::Verdict::SuspectedTranscode);
        // The marker text ends at "1" so that it matches any cutoff figure beginning with that
        // digit. Cutoffs between 16000 and 17500 Hz, as checked below, all do.
        QCOMPARE(finished.quality.contains(QString::fromUtf8(" · 疑似有损转码（频谱止于 1")), transcode);
        // Both FLACs carry a spectrum reading; the MP3 has none.
        QCOMPARE(finished.sound.hasSpectrum(), file != 2);
        if (transcode)
            QVERIFY(finished.sound.cutoffHz > 16000 && finished.sound.cutoffHz < 17500);
        QCOMPARE(!finished.warning.isEmpty(), warned);
    }

    // Saved again to better a file: judged by both files' sound.
    void upgradesJudgedBySound_data() {
        QTest::addColumn<int>("arrived");
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("replaces");
        // A transcode never displaces a true FLAC, and it does not displace an MP3 either. A true
        // FLAC does replace a saved transcode.
        QTest::newRow("transcode over a true FLAC") << 1 << 0 << false;
        QTest::newRow("true FLAC over a transcode") << 0 << 1 << true;
        QTest::newRow("transcode over an MP3") << 1 << 2 << false;
    }
    void upgradesJudgedBySound() {
        QFETCH(int, arrived);
        QFETCH(int, saved);
        QFETCH(bool, replaces);
        // Uses the same index mapping as verdictShownAndKept: 0 is the true FLAC, 1 is the
        // transcode and anything else is the MP3.
        const auto bytes = [this](int file) { return file == 0 ? m_true : file == 1 ? m_transcode : m_mp3; };
        SongFacts facts;
        facts.id = QStringLiteral("7");
        // The earlier file is written first, and its path goes into facts.replaces. finishSong
        // compares the sound of that file with the sound of the arriving one.
        facts.replaces = write(QStringLiteral("saved"), bytes(saved));
        const QString path = write(QStringLiteral("arrived.part"), bytes(arrived));
        const DownloadManager::FileVerdict finished =
            finishSong(m_files, path, {QStringLiteral("flac"), QVariant::fromValue(facts)});
        QVERIFY(finished.accepted);
        QCOMPARE(finished.replacesOld, replaces);
        // A kept old file always comes with a reason, and a replaced one never does.
        QCOMPARE(finished.oldKeptBecause.isEmpty(), replaces);
    }
};

QTEST_GUILESS_MAIN(TestSongFinisher)
#include "tst_songfinisher.moc"
