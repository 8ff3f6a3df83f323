// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gbktext.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace quavrel {

QString fromGbk(std::string_view text) {
    QStringDecoder decoder("GBK");
    // Without a GBK codec in this Qt build, bytes are read as Latin-1, one character per byte, so
    // no input is rejected.
    if (!decoder.isValid())
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

Text toGbk(const QString &text) {
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.isValid() ? QByteArray(encoder(text)) : text.toLatin1();
    // A Text holds no NUL bytes.
    Text result(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Removing every NUL, rather than cutting at the first, keeps the text after it: "a\0b"
    // becomes "ab".
    result.erase(std::remove(result.begin(), result.end(), '\0'), result.end());
    return result;
}

} // namespace quavrel
