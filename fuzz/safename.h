// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the targets that make file names: how their input is read as text, and what a name
// the download folder can hold as it is must be, judged by a character database other than
// Qt's (ICU).

#include "fuzz/fuzzinput.h"
#include "fuzz/knowninvisible.h"

#include <QFile>
#include <QString>
#include <QStringView>

#include <unicode/uchar.h>

#include <climits>

namespace quavrel::fuzz {

// The bytes as UTF-8 (and so what a decoder makes of broken bytes), or as UTF-16 code units
// (so lone surrogates and every code point are reached directly).
inline QString decodeText(const std::uint8_t *data, std::size_t size, bool utf8) {
    if (utf8)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    return text;
}

// A name the folder can hold as it is: one name, not empty, no leading dot and no "..", within
// the file system's limit, and none of the characters file systems refuse, no control, format
// or surrogate character.
inline void checkSafeName(const QString &name) {
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(name != u"." && name != u"..");
    FUZZ_CHECK(!name.startsWith(u'.') && !name.contains(u".."));
    FUZZ_CHECK(QFile::encodeName(name).size() <= NAME_MAX);
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() &&
            name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        FUZZ_CHECK(c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
        FUZZ_CHECK(c > 0xFFFF || !QStringView(u"/\\<>:\"|?*").contains(QChar(char16_t(c))));
        FUZZ_CHECK(!knownInvisible(c));
        const auto type = u_charType(UChar32(c));
        FUZZ_CHECK(type != U_CONTROL_CHAR && type != U_FORMAT_CHAR && type != U_SURROGATE);
    }
}

} // namespace quavrel::fuzz
