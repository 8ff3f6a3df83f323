// SPDX-License-Identifier: GPL-3.0-or-later
#include "cover/coverimage.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <exception>

namespace quavrel {

namespace {

constexpr qsizetype MaxInputBytes = 5 * 1024 * 1024;
constexpr int AllocationLimitMiB = 64;
constexpr qint64 MaxDecodedBytes = qint64(AllocationLimitMiB) * 1024 * 1024;
constexpr int MaxSide = 1000;
constexpr int JpegQuality = 90;

// Qt's own limit, which its decoders keep to, is the second line behind the header check
// below. It is one for the whole process and Qt keeps it without a lock, so it is set
// once, and only ever lowered.
void limitAllocation() {
    static const bool limited = [] {
        const int current = QImageReader::allocationLimit();
        if (current == 0 || current > AllocationLimitMiB)
            QImageReader::setAllocationLimit(AllocationLimitMiB);
        return true;
    }();
    Q_UNUSED(limited);
}

QByteArray refused(QString *error, const QString &why) {
    if (error)
        *error = why;
    return {};
}

// The pictures a cover comes as. Qt reads more (XBM and XPM are C source text, PBM and
// its kin plain text too), which no page serves as a cover.
bool coverFormat(const QByteArray &format) {
    return format == "png" || format == "jpeg" || format == "gif" || format == "bmp" ||
           format == "webp";
}

// Every pixel over white: RGB, no alpha.
QImage onWhite(const QImage &image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage white(premultiplied.size(), QImage::Format_RGB32);
    if (premultiplied.isNull() || white.isNull())
        return {};
    for (int y = 0; y < white.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(white.scanLine(y));
        for (int x = 0; x < white.width(); ++x) {
            // Premultiplied, a colour is at most its alpha: white fills the rest.
            const QRgb pixel = from[x];
            const int clear = 255 - qAlpha(pixel);
            to[x] = qRgb(qRed(pixel) + clear, qGreen(pixel) + clear, qBlue(pixel) + clear);
        }
    }
    return white;
}

QByteArray makeCover(const QByteArray &imageBytes, QString *error) {
    if (imageBytes.isEmpty())
        return refused(error, QStringLiteral("no picture: nothing arrived"));
    if (imageBytes.size() > MaxInputBytes)
        return refused(error, QStringLiteral("no cover: more than 5 MiB"));
    limitAllocation();

    QBuffer buffer;
    buffer.setData(imageBytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return refused(error, QStringLiteral("no picture: cannot be read"));
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!coverFormat(format))
        return refused(error, format.isEmpty() ? QStringLiteral("no picture")
                                               : QStringLiteral("no cover: a picture in ") +
                                                     QString::fromLatin1(format));
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);

    // What the header claims decides, before anything is decoded: a few KiB may claim
    // 50000 x 50000 pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return refused(error, QStringLiteral("no picture: its size is not known"));
    if (qint64(size.width()) * qint64(size.height()) * 4 > MaxDecodedBytes)
        return refused(error, QStringLiteral("no cover: %1 x %2 pixels is too many")
                                  .arg(size.width())
                                  .arg(size.height()));

    QImage image = reader.read();
    if (image.isNull())
        return refused(error, QStringLiteral("no picture: ") + reader.errorString());

    if (std::max(image.width(), image.height()) > MaxSide) {
        // A thin strip keeps a pixel of its shorter side.
        const QSize scaled =
            image.size().scaled(MaxSide, MaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image = onWhite(image);
    if (image.isNull())
        return refused(error, QStringLiteral("no cover: out of memory"));

    QByteArray jpeg;
    QBuffer out(&jpeg);
    if (!out.open(QIODevice::WriteOnly))
        return refused(error, QStringLiteral("no cover: cannot be written"));
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(JpegQuality);
    if (!writer.write(image))
        return refused(error, QStringLiteral("no cover: JPEG: ") + writer.errorString());
    out.close();
    if (error)
        error->clear();
    return jpeg;
}

} // namespace

QByteArray coverJpeg(const QByteArray &imageBytes, QString *error) {
    try {
        return makeCover(imageBytes, error);
    } catch (const std::exception &e) {
        return refused(error, QStringLiteral("no cover: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return refused(error, QStringLiteral("no cover"));
    }
}

} // namespace quavrel
