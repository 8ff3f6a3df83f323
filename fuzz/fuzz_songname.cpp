// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/songname.h"
#include "downloads/downloadname.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/safename.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <climits>

using namespace quavrel;
using quavrel::fuzz::checkSafeName;
using quavrel::fuzz::decodeText;

namespace {

// What the download manager may add to a song's name on disk: a number to make it free, the
// partial file's suffix and the engine's suffix on that.
const QString MostAdded = QStringLiteral(" (2147483647).part.download");

// Windows' device names, the slow way: the part before the first dot without its closing
// blanks, in capitals.
bool isDeviceName(const QString &name) {
    QString first = name.left(name.indexOf(u'.')).toUpper();
    while (first.endsWith(u' '))
        first.chop(1);
    if (first == u"CON" || first == u"PRN" || first == u"AUX" || first == u"NUL")
        return true;
    if (first.size() != 4 || !(first.startsWith(u"COM") || first.startsWith(u"LPT")))
        return false;
    return QStringView(u"0123456789\u00B9\u00B2\u00B3").contains(first.at(3));
}

// Everything a song's file name or an album's folder name must be, when there is one.
void checkMadeName(const QString &name) {
    if (name.isEmpty())
        return;
    checkSafeName(name);
    // The download manager cleans every name it is given; this one it leaves as it is.
    FUZZ_CHECK(cleanDownloadName(name) == name);
    FUZZ_CHECK(name.toUtf8().size() <= 200);
    FUZZ_CHECK(QFile::encodeName(name + MostAdded).size() <= NAME_MAX);
    FUZZ_CHECK(!isDeviceName(name));
    for (const QChar refused : QStringView(u"\\/:*?\"<>|"))
        FUZZ_CHECK(!name.contains(refused));
    FUZZ_CHECK(!name.startsWith(u' ') && !name.endsWith(u' ') && !name.endsWith(u'.'));
    FUZZ_CHECK(!name.contains(QStringLiteral("  ")));
}

// A plain extension such as "flac" or ".mp3": letters and digits after at most one dot.
bool plainExtension(const QString &extension) {
    const QStringView letters = QStringView(extension).mid(extension.startsWith(u'.') ? 1 : 0);
    if (letters.isEmpty() || letters.size() > 10)
        return false;
    for (const QChar ch : letters) {
        if (!(ch >= u'a' && ch <= u'z') && !(ch >= u'A' && ch <= u'Z') &&
            !(ch >= u'0' && ch <= u'9'))
            return false;
    }
    return true;
}

} // namespace

// A naming template, a song's fields and an extension. Byte 0 holds flags: 0x01 reads the
// texts as UTF-8 (and so what a decoder makes of broken bytes), else as UTF-16 code units (so
// lone surrogates and every code point are reached directly); 0x02 makes the track large;
// 0x04 takes the default template in place of the first text. Byte 1 is the track, signed.
// The rest are the texts separated by zero characters: the template, artist, title, album,
// album artist, quality and id, then the extension, which takes what is left, zeros and all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t flags = data[0];
    int track = static_cast<std::int8_t>(data[1]);
    if (flags & 0x02)
        track *= 16777213; // past any real track, up to near INT_MIN and INT_MAX
    QStringList texts = decodeText(data + 2, size - 2, flags & 0x01).split(QChar(0));
    while (texts.size() < 8)
        texts.append(QString());
    const QString extension = texts.mid(7).join(QChar(0));

    SongNameFields fields;
    fields.artist = texts.at(1);
    fields.title = texts.at(2);
    fields.album = texts.at(3);
    fields.albumArtist = texts.at(4);
    fields.track = track;
    fields.quality = texts.at(5);
    fields.id = texts.at(6);
    const QString templ = flags & 0x04 ? defaultSongNameTemplate() : texts.at(0);

    const QString name = songFileName(templ, fields, extension);
    checkMadeName(name);

    // A field the template uses and that holds nothing gives no name.
    const std::pair<const char16_t *, bool> unknownFields[] = {
        {u"{artist}", fields.artist.isEmpty()}, {u"{title}", fields.title.isEmpty()},
        {u"{album}", fields.album.isEmpty()},   {u"{albumartist}", fields.albumArtist.isEmpty()},
        {u"{track}", fields.track <= 0},        {u"{quality}", fields.quality.isEmpty()},
        {u"{id}", fields.id.isEmpty()},
    };
    for (const auto &[field, unknown] : unknownFields) {
        if (unknown && templ.contains(QStringView(field)))
            FUZZ_CHECK(name.isEmpty());
    }
    // A template that names no field makes the same name whatever the fields hold.
    if (!templ.contains(u'{'))
        FUZZ_CHECK(name == songFileName(templ, SongNameFields{}, extension));
    // A plain extension ends the name whole.
    if (!name.isEmpty() && plainExtension(extension))
        FUZZ_CHECK(name.endsWith(extension.startsWith(u'.') ? extension : u'.' + extension));

    const QString folder = albumFolderName(fields.albumArtist, fields.album);
    checkMadeName(folder);
    if (fields.album.isEmpty())
        FUZZ_CHECK(folder.isEmpty());
    return 0;
}
