// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadname.h"
#include "fuzz/fuzzinput.h"

#include <QFile>
#include <QSet>
#include <QString>

#include <unicode/uchar.h>

#include <climits>

using namespace quavrel;

namespace {

// What the download manager adds to a name on disk: the partial file's suffix, and the
// engine's suffix on that.
const QString PartSuffix = QStringLiteral(".part");
const QString EngineSuffix = QStringLiteral(".download");

QString decode(const std::uint8_t *data, std::size_t size, bool utf8) {
    if (utf8)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    return text;
}

// Bidi controls and other invisible characters a name must never hold, listed by hand so the
// check does not lean only on a character database.
bool knownInvisible(char32_t c) {
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

// A name the folder can hold as it is, by a character database other than Qt's.
void checkSafeName(const QString &name) {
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

} // namespace

// A name a server suggests, and the names already in the folder. Byte 0 holds flags: 0x01
// reads the rest as UTF-8 (and so what a decoder makes of broken bytes), else as UTF-16 code
// units (so lone surrogates and every code point are reached directly); 0x02 takes the whole
// rest as the name, zero characters and all; 0x04 counts the cleaned name itself as taken.
// Else the texts are separated by zero characters: the name first, then the taken names.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const QString text = decode(data + 1, size - 1, flags & 0x01);
    QStringList texts = flags & 0x02 ? QStringList{text} : text.split(QChar(0));
    const QString suggested = texts.takeFirst();
    QSet<QString> taken(texts.begin(), texts.end());

    const QString name = cleanDownloadName(suggested);
    checkSafeName(name);
    // A cleaned name is a fixed point: cleaning it again changes nothing.
    FUZZ_CHECK(cleanDownloadName(name) == name);

    if (flags & 0x04)
        taken.insert(name);
    const auto isTaken = [&taken](const QString &n) { return taken.contains(n); };
    const QString free = freeDownloadName(name, isTaken);
    FUZZ_CHECK(!taken.contains(free));
    if (!taken.contains(name))
        FUZZ_CHECK(free == name);
    checkSafeName(free);

    // As the download manager reserves the partial file: its own name, and the engine's
    // name for it, are free and fit the file system too.
    const QString part = freeDownloadName(name + PartSuffix, [&taken](const QString &n) {
        return taken.contains(n) || taken.contains(n + EngineSuffix);
    });
    FUZZ_CHECK(!taken.contains(part) && !taken.contains(part + EngineSuffix));
    FUZZ_CHECK(part.endsWith(PartSuffix));
    checkSafeName(part + EngineSuffix);
    return 0;
}
