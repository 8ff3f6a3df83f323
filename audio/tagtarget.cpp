// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/tagtarget.h"

#include <QByteArray>

#include <string>

namespace quavrel {

// Hands TagLib the UTF-8 bytes together with their length, so the text is not cut at a terminator.
TagLib::String toTagLib(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return TagLib::String(std::string(utf8.constData(), std::size_t(utf8.size())),
                          TagLib::String::UTF8);
}

QString fromTagLib(const TagLib::String &text) {
    // Passing true asks TagLib for UTF-8 rather than Latin-1, which is what fromUtf8 below
    // expects.
    const std::string utf8 = text.to8Bit(true);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString tagNumber(int value) {
    return value > 0 ? QString::number(value) : QString();
}

} // namespace quavrel
