// SPDX-License-Identifier: GPL-3.0-or-later
// The helper that reads untrusted files, met through the program's end of it: what it does
// with a real song and a cover, that its sandbox holds, and that a file or a helper gone
// wrong fails one job and nothing more.

#include "audio/songtagger.h"
#include "filecheck/filecheckclient.h"
#include "tests/support/audiofixtures.h"
#include "tests/support/hostilefiles.h"
#include "tests/support/testhelpers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace quavrel;
using namespace std::chrono_literals;

namespace {

class Opened {
public:
    explicit Opened(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC)) {}
    ~Opened() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

class TestFileCheck : public QObject {
    Q_OBJECT

private:
    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }
    std::optional<filecheck::ExamineReply> examine(FileCheckClient &client, const QString &path,
                                                   const filecheck::ExamineRequest &request = {}) {
        const Opened file(path);
        return client.examine(file.fd(), request);
    }

    QTemporaryDir m_dir;
    QByteArray m_mp3;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QString error;
        m_mp3 = test::mp3Tone(320, 3, &error);
        QVERIFY2(!m_mp3.isEmpty(), qPrintable(error));
        qunsetenv("FAKE_FILECHECK");
    }

    void sandboxRefusesFilesAndSockets() {
        FileCheckClient client;
        const auto probed = client.probe();
        QVERIFY(probed);
        QCOMPARE(probed->openError, EPERM);
        QCOMPARE(probed->socketError, EPERM);
    }

    void examinesAndFillsTags() {
        const QString path = write("song.mp3", m_mp3);
        FileCheckClient client;
        filecheck::ExamineRequest request;
        request.fill = true;
        request.wanted.title = QStringLiteral("夜曲");
        request.wanted.artist = QStringLiteral("Tide/Pool");
        // The song is 3 s long: the line at 10 s is past its end.
        request.lyrics = {QStringLiteral("[00:01.00]first line\n[00:10.00]after the end\n"), true};
        const auto examined = examine(client, path, request);
        QVERIFY(examined);
        QVERIFY(examined->audio.isAudio);
        QCOMPARE(examined->audio.format, AudioFormat::Mp3);
        QCOMPARE(examined->tags.title, QStringLiteral("夜曲"));
        QVERIFY(examined->written.ok);
        QVERIFY(examined->written.changed);
        // Written into the file itself, through the descriptor it was handed.
        QCOMPARE(readSongTags(path).artist, QStringLiteral("Tide/Pool"));
        QVERIFY(examined->written.lyricsAdded);
        const QByteArray tagged = test::fileBytes(path);
        QVERIFY(tagged.contains("USLT") && tagged.contains("[00:01.00]first line\n"));
        QVERIFY(!tagged.contains("after the end"));

        const auto page = examine(client, write("page.mp3", "<html>no song</html>"));
        QVERIFY(page);
        QVERIFY(!page->audio.isAudio);
    }

    // FFmpeg and FFTW work inside the sandbox: a transcode is found there, a true FLAC passed.
    void spectrumJudgedInHelper_data() {
        QTest::addColumn<int>("lameKbps");
        QTest::newRow("true FLAC") << 0;
        QTest::newRow("FLAC from a 128 kbps MP3") << 128;
    }
    void spectrumJudgedInHelper() {
        QFETCH(int, lameKbps);
        QString error;
        const QByteArray flac = test::noiseFlac(lameKbps, &error);
        QVERIFY2(!flac.isEmpty(), qPrintable(error));
        FileCheckClient client;
        const auto examined = examine(client, write(QStringLiteral("noise.flac"), flac));
        QVERIFY(examined);
        const SpectrumCheck &spectrum = examined->audio.spectrum;
        QVERIFY(spectrum.measured);
        QCOMPARE(spectrum.sampleRateHz, 44100);
        QCOMPARE(spectrum.bandsDb.size(), SpectrumCheck::Bands);
        QCOMPARE(spectrum.suspectedTranscode, lameKbps > 0);
        if (lameKbps > 0)
            QVERIFY(spectrum.cutoffHz > 16000 && spectrum.cutoffHz < 17500);
        // A lossy file's sound is not judged.
        const auto mp3 = examine(client, write(QStringLiteral("tone.mp3"), m_mp3));
        QVERIFY(mp3 && !mp3->audio.spectrum.measured);
    }

    void coverMadeInHelper() {
        QImage image(1600, 400, QImage::Format_ARGB32);
        image.fill(QColor(20, 120, 200, 128));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));

        FileCheckClient client;
        const auto cover = client.makeCover(png);
        QVERIFY(cover);
        QVERIFY(cover->jpeg.startsWith("\xff\xd8"));
        QImage made;
        QVERIFY(made.loadFromData(cover->jpeg, "JPEG"));
        QCOMPARE(made.size(), QSize(1000, 250));

        const auto page = client.makeCover("<html>not a picture</html>");
        QVERIFY(page);
        QVERIFY(page->jpeg.isEmpty());
        QVERIFY(!page->error.isEmpty());
    }

    // Deep enough to overflow any stack a parser that recurses has: the helper may die of
    // it, and only the helper.
    void nestedFilesCrashNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("moov 100,000 deep") << test::nestedMp4(100000);
        QTest::newRow("CHAP 60,000 deep") << test::nestedChapterMp3(m_mp3, 60000);
        QTest::newRow("moov 20 deep") << test::nestedMp4(20);
    }
    void nestedFilesCrashNothing() {
        QFETCH(QByteArray, bytes);
        FileCheckClient client;
        const auto hostile = examine(client, write("hostile", bytes));
        QVERIFY(!hostile || !hostile->audio.isAudio);
        const auto next = examine(client, write("next.mp3", m_mp3));
        QVERIFY(next);
        QVERIFY(next->audio.isAudio);
    }

    void helperGoneWrong_data() {
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("hangs") << QByteArray("hang");
        QTest::newRow("crashes") << QByteArray("crash");
        QTest::newRow("talks nonsense") << QByteArray("garbage");
        QTest::newRow("announces too much") << QByteArray("huge");
        QTest::newRow("is not there") << QByteArray("missing");
    }
    void helperGoneWrong() {
        QFETCH(QByteArray, how);
        qputenv("FAKE_FILECHECK", how);
        const QString program = how == "missing" ? m_dir.filePath("no-such-helper")
                                                 : QStringLiteral(FAKE_FILECHECK);
        FileCheckClient client(program);
        client.setDeadline(500ms);
        const QString path = write("song.mp3", m_mp3);
        QVERIFY(!examine(client, path));
        QVERIFY(!client.makeCover("GIF89a"));
        // Ended and waited for: no process is left behind.
        QCOMPARE(client.helperProcess(), pid_t(0));
        qunsetenv("FAKE_FILECHECK");
    }

    // A job under way fails as soon as its helper is killed or the program closes, not at
    // its deadline; once closing, no new helper starts.
    void aJobUnderWayEndsAtOnce_data() {
        QTest::addColumn<bool>("closing");
        QTest::newRow("helper killed") << false;
        QTest::newRow("program closing") << true;
    }
    void aJobUnderWayEndsAtOnce() {
        QFETCH(bool, closing);
        qputenv("FAKE_FILECHECK", "hang");
        FileCheckClient client(QStringLiteral(FAKE_FILECHECK));
        client.setDeadline(10min);
        const QString path = write("song.mp3", m_mp3);
        auto job = QtConcurrent::run([&] { return examine(client, path).has_value(); });
        QTRY_VERIFY(client.helperProcess() != 0);
        if (closing)
            client.shutdown();
        else
            ::kill(client.helperProcess(), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(job.isFinished(), 20000);
        QVERIFY(!job.result());
        if (closing) {
            QVERIFY(!examine(client, path));
            QCOMPARE(client.helperProcess(), pid_t(0));
        }
        qunsetenv("FAKE_FILECHECK");
    }

    void killedHelperIsReplaced() {
        FileCheckClient client;
        const QString path = write("song.mp3", m_mp3);
        QVERIFY(examine(client, path));
        const pid_t first = client.helperProcess();
        QVERIFY(first != 0);
        ::kill(first, SIGKILL);
        // The job that finds it dead fails; the one after it has a new helper.
        const auto found = examine(client, path);
        const auto after = found ? found : examine(client, path);
        QVERIFY(after);
        QVERIFY(after->audio.isAudio);
        QVERIFY(client.helperProcess() != first);
    }

};

QTEST_GUILESS_MAIN(TestFileCheck)
#include "tst_filecheck.moc"
