/*
 * Turns a page's links into a list of songs, one per song id, in the links' order. Each link's
 * address is fully encoded, converted to GBK and given a trailing "/", then matched against the
 * song-page prefix. The id is the text from the end of the prefix to the next "/".
 */
#include "app/songlinks.h"

#include "platform/gbktext.h"
#include "text/extractbetween.h"

#include <QSet>

namespace quavrel {

namespace {

constexpr std::string_view PageEndMarker = "/";

} // namespace

std::optional<Text> songIdOf(const Text &address, const Text &songPagePrefix) {
    // The appended "/" gives an id at the very end of the address a right marker, so an address
    // ending right after the id still yields it.
    const Text probe = concatText({address, PageEndMarker});
    if (findText(probe, songPagePrefix, 1, true) == NotFound)
        return std::nullopt;
    Text leftMarker = songPagePrefix;
    Text rightMarker(PageEndMarker);
    return extractBetween(probe, leftMarker, rightMarker);
}

QList<SongLink> songLinks(const QList<PageLink> &links, const Text &songPagePrefix) {
    QList<SongLink> songs;
    QSet<QByteArray> seen;
    for (const PageLink &link : links) {
        // The address as the browser gives a completed page's to the watcher.
        const std::optional<Text> id =
            songIdOf(toGbk(link.url.toString(QUrl::FullyEncoded)), songPagePrefix);
        if (!id)
            continue;
        const QByteArray key = QByteArray::fromStdString(*id);
        // Only the first link for an id is kept, so its text is the title; later links to the same
        // song are skipped.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        QString title = link.text.simplified().left(SongTitleLimit);
        // A link whose text is empty or only whitespace is titled by its id, decoded back from
        // GBK.
        if (title.isEmpty())
            title = fromGbk(*id);
        songs.append({*id, title});
    }
    return songs;
}

} // namespace quavrel
