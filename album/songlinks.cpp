// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/songlinks.h"

#include "platform/gbktext.h"
#include "strings/boundedtext.h"

#include <QSet>

namespace quavrel {

QList<SongLink> songLinks(const QList<PageLink> &links, const Text &songPagePrefix) {
    QList<SongLink> songs;
    QSet<QByteArray> seen;
    for (const PageLink &link : links) {
        // The address as the browser gives a completed page's to the watcher, but only its
        // path: a link's query or fragment (where it was listed, an anchor) names no other
        // song, and the service is asked for the song alone.
        const QUrl page = link.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
        const std::optional<Text> id =
            songIdOf(toGbk(page.toString(QUrl::FullyEncoded)), songPagePrefix);
        if (!id)
            continue;
        const QByteArray key = QByteArray::fromStdString(*id);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        QString title = boundedText(link.text.simplified(), SongTitleLimit);
        if (title.isEmpty())
            title = fromGbk(*id);
        songs.append({*id, title});
    }
    return songs;
}

} // namespace quavrel
