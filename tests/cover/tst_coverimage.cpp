// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/testhelpers.h"

#include "cover/coverimage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>
#include <QtEndian>

#include <array>
#include <thread>
#include <vector>

using namespace quavrel;

namespace {

QByteArray encoded(const QImage &image, const char *format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// A picture of one colour with a white frame, so that scaling has an edge to keep.
QImage picture(int width, int height, QColor colour = QColor(200, 30, 60)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = height / 10; y < height - height / 10; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = width / 10; x < width - width / 10; ++x)
            line[x] = colour.rgb();
    }
    return image;
}

QByteArray be32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// CRC-32 as PNG computes it (ISO 3309, reflected 0xEDB88320); qChecksum is another CRC.
quint32 crc32(const QByteArray &bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray pngChunk(const char *type, const QByteArray &data) {
    const QByteArray typed = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + typed + be32(crc32(typed));
}

// A PNG of a few dozen bytes whose header claims `width` x `height`: what a decompression
// bomb shows before its data. Its header is sound, so only its size can refuse it.
QByteArray pngClaiming(quint32 width, quint32 height, quint8 depth, quint8 colourType) {
    QByteArray header = be32(width) + be32(height);
    header += char(depth);
    header += char(colourType);
    header += QByteArray(3, '\0'); // deflate, adaptive filtering, no interlace
    // qCompress gives the zlib stream IDAT wants, after a length of its own.
    const QByteArray data = qCompress(QByteArray(64, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
           pngChunk("IEND", {});
}

bool near(QRgb pixel, int red, int green, int blue, int within) {
    return qAbs(qRed(pixel) - red) <= within && qAbs(qGreen(pixel) - green) <= within &&
           qAbs(qBlue(pixel) - blue) <= within;
}

QString rgb(QRgb pixel) {
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// What came out: a JPEG and nothing else.
QImage decodedJpeg(const QByteArray &jpeg) {
    if (!jpeg.startsWith("\xff\xd8\xff"))
        return {};
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (reader.format() != "jpeg")
        return {};
    return reader.read();
}

} // namespace

class TestCoverImage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void scaled_data();
    void scaled();
    void transparentOnWhite();
    void refused_data();
    void refused();
    void anyThread();
};

void TestCoverImage::initTestCase() {
    // Qt's image plugins, found without a QGuiApplication.
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    QVERIFY2(formats.contains("jpeg"), "the JPEG image plugin (qt6-base) is missing");
    QVERIFY(QImageReader::supportedImageFormats().contains("jpeg"));
}

void TestCoverImage::scaled_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");

    QTest::newRow("PNG 3000x1500") << encoded(picture(3000, 1500), "png") << QSize(1000, 500);
    QTest::newRow("JPEG 1200x4000") << encoded(picture(1200, 4000), "jpeg") << QSize(300, 1000);
    QTest::newRow("PNG 1000x1000 as it is")
        << encoded(picture(1000, 1000), "png") << QSize(1000, 1000);
    QTest::newRow("JPEG 1001x1001") << encoded(picture(1001, 1001), "jpeg") << QSize(1000, 1000);
    QTest::newRow("small JPEG 200x100") << encoded(picture(200, 100), "jpeg") << QSize(200, 100);
    QTest::newRow("small PNG 64x48") << encoded(picture(64, 48), "png") << QSize(64, 48);
    QTest::newRow("BMP 1500x30") << encoded(picture(1500, 30), "bmp") << QSize(1000, 20);
    QTest::newRow("PNG strip 5000x2 keeps a pixel")
        << encoded(picture(5000, 2), "png") << QSize(1000, 1);
    QImage grey = picture(1600, 1200).convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("greyscale PNG 1600x1200") << encoded(grey, "png") << QSize(1000, 750);
}

// At most 1000 pixels on the longer side, the aspect kept; smaller ones as they are.
void TestCoverImage::scaled() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QVERIFY(!bytes.isEmpty());

    QString error = QStringLiteral("stale");
    const QByteArray jpeg = coverJpeg(bytes, &error);
    QVERIFY2(!jpeg.isEmpty(), qPrintable(error));
    QVERIFY(error.isEmpty());
    const QImage image = decodedJpeg(jpeg);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QVERIFY(!image.hasAlphaChannel());
    // The middle is the picture's colour still (JPEG is near, not exact).
    const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
    const QRgb colour = QColor(200, 30, 60).rgb();
    const bool grey = QByteArray(QTest::currentDataTag()).startsWith("greyscale");
    const int red = grey ? qGray(colour) : qRed(colour);
    const int green = grey ? qGray(colour) : qGreen(colour);
    const int blue = grey ? qGray(colour) : qBlue(colour);
    QVERIFY2(near(middle, red, green, blue, 12), qPrintable(rgb(middle)));
    // Quality 90: a big cover stays well under a megabyte.
    QVERIFY2(jpeg.size() < 512 * 1024, qPrintable(QString::number(jpeg.size())));
}

// What was transparent is white; what was half so, half white.
void TestCoverImage::transparentOnWhite() {
    QImage image(1200, 600, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 600; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 400; ++x)
            line[x] = qRgba(255, 0, 0, 255);
        for (int x = 400; x < 800; ++x)
            line[x] = qRgba(0, 0, 255, 128);
    }
    const QByteArray png = encoded(image, "png");
    QVERIFY(!png.isEmpty());

    QString error;
    const QByteArray jpeg = coverJpeg(png, &error);
    QVERIFY2(!jpeg.isEmpty(), qPrintable(error));
    const QImage cover = decodedJpeg(jpeg);
    QCOMPARE(cover.size(), QSize(1000, 500));
    QVERIFY(!cover.hasAlphaChannel());
    const QRgb red = cover.pixel(160, 250);
    const QRgb blue = cover.pixel(500, 250);
    const QRgb clear = cover.pixel(840, 250);
    QVERIFY2(near(red, 255, 0, 0, 12), qPrintable(rgb(red)));
    QVERIFY2(near(blue, 127, 127, 255, 12), qPrintable(rgb(blue)));
    QVERIFY2(near(clear, 255, 255, 255, 4), qPrintable(rgb(clear)));
}

void TestCoverImage::refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // part of what the error says

    const QByteArray small = encoded(picture(40, 30), "png");
    QByteArray padded = small;
    padded.append(QByteArray(5 * 1024 * 1024 + 1 - small.size(), '\0'));
    // XBM is C source: Qt decodes it, a page never serves it as a cover.
    const QByteArray xbm("#define cover_width 8\n#define cover_height 2\n"
                         "static char cover_bits[] = { 0xff, 0x00 };\n");

    QTest::newRow("empty") << QByteArray() << "nothing arrived";
    QTest::newRow("HTML") << QByteArray("<!DOCTYPE html>\n<html><head><title>404</title></head>"
                                        "<body><h1>图片不存在</h1></body></html>\n")
                          << "no picture";
    QTest::newRow("text") << QByteArray("Access denied\n") << "no picture";
    QTest::newRow("XBM text that Qt reads") << xbm << "xbm";
    QTest::newRow("a PNG padded past 5 MiB") << padded << "5 MiB";
    QTest::newRow("bomb: RGBA PNG header of 50000x50000")
        << pngClaiming(50000, 50000, 8, 6) << "50000 x 50000";
    QTest::newRow("bomb: 1-bit PNG header of 30000x30000")
        << pngClaiming(30000, 30000, 1, 0) << "30000 x 30000";
    QTest::newRow("just past 64 MiB: 4097x4096") << pngClaiming(4097, 4096, 8, 2) << "4097 x 4096";
    QTest::newRow("random bytes") << test::randomBytes(4096, 23) << "no picture";
    QTest::newRow("PNG signature only") << QByteArray("\x89PNG\r\n\x1a\n", 8) << "size";
    QTest::newRow("JPEG start only") << QByteArray::fromHex("ffd8ffe0") << "size";
    QTest::newRow("PNG cut in its header") << small.left(20) << "size";
}

// Refused with a reason, at once: nothing the size of what a header claims is allocated.
void TestCoverImage::refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    // The rows test what they say: the bombs' headers are read as such, the XBM and the
    // padded PNG would be pictures but for the rules.
    if (QByteArray(QTest::currentDataTag()).startsWith("bomb")) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("png"));
        QVERIFY(reader.size().width() >= 30000);
    }
    if (QByteArray(QTest::currentDataTag()).startsWith("XBM") ||
        QByteArray(QTest::currentDataTag()).startsWith("a PNG padded"))
        QVERIFY(!QImage::fromData(bytes).isNull());

    QElapsedTimer timer;
    timer.start();
    QString error;
    const QByteArray jpeg = coverJpeg(bytes, &error);
    QVERIFY(jpeg.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // No error wanted: still refused, still no crash.
    QVERIFY(coverJpeg(bytes).isEmpty());
    // Qt's own limit stands behind the header check.
    if (!bytes.isEmpty() && bytes.size() <= 5 * 1024 * 1024)
        QCOMPARE(QImageReader::allocationLimit(), 64);
}

// Several threads at once, none of them the main one.
void TestCoverImage::anyThread() {
    const QByteArray png = encoded(picture(1500, 900), "png");
    const QByteArray bomb = pngClaiming(50000, 50000, 8, 6);
    std::vector<QByteArray> covers(8);
    std::vector<QByteArray> bombs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < covers.size(); ++i)
        threads.emplace_back([&, i] {
            covers[i] = coverJpeg(png);
            bombs[i] = coverJpeg(bomb);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (std::size_t i = 0; i < covers.size(); ++i) {
        QCOMPARE(decodedJpeg(covers[i]).size(), QSize(1000, 600));
        QVERIFY(bombs[i].isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestCoverImage)
#include "tst_coverimage.moc"
