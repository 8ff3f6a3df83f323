// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadname.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/safename.h"

#include <QSet>
#include <QString>

using namespace quavrel;
using quavrel::fuzz::checkSafeName;
using quavrel::fuzz::decodeText;

// A name a server suggests, and the names already in the folder. Byte 0 holds flags: 0x01
// reads the rest as UTF-8 (and so what a decoder makes of broken bytes), else as UTF-16 code
// units (so lone surrogates and every code point are reached directly); 0x02 takes the whole
// rest as the name, zero characters and all; 0x04 counts the cleaned name itself as taken.
// Else the texts are separated by zero characters: the name first, then the taken names.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const QString text = decodeText(data + 1, size - 1, flags & 0x01);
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
    FUZZ_CHECK(part.endsWith(PartSuffix) && isPartialName(part) &&
               isPartialName(part + EngineSuffix));
    checkSafeName(part + EngineSuffix);
    return 0;
}
