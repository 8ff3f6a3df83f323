// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/pagemetadata.h"

#include "page/pagelyrics.h"
#include "page/pagelength.h"

#include "strings/characters.h"
#include "strings/hiddencharacters.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quavrel {

namespace {

// The report itself is an object holding two arrays, one of them of pairs.
constexpr int ReportDepthLimit = 8;
constexpr int ReportContainerLimit = 4 * PageMetaPairLimit;
// Entries looked at in an array that stands for one field: several artists, several images.
constexpr qsizetype FieldArrayLimit = 16;

// Whether `json` nests its objects and arrays at most `maxDepth` deep and holds at most
// `maxContainers` of them, counting brackets outside strings. Run before parsing: Qt 6.4's
// parser recurses once per level and accepts up to 1024 levels, and an object or array costs
// far more memory parsed than written. Malformed text may pass; the parser then refuses it
// at the first fault, having gone no deeper than counted here.
bool withinShape(QByteArrayView json, int maxDepth, int maxContainers) {
    int depth = 0;
    int containers = 0;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            // To the quote that ends the string: one behind an even run of backslashes.
            for (;;) {
                const qsizetype quote = json.indexOf('"', i + 1);
                if (quote < 0)
                    return true;
                qsizetype backslashes = 0;
                while (json[quote - 1 - backslashes] == '\\')
                    ++backslashes;
                i = quote;
                if (backslashes % 2 == 0)
                    break;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth || ++containers > maxContainers)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

bool isWhite(char32_t c) {
    return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || QChar::isSpace(c);
}

// "https://…", "ftp://…" or "//host/…": an address where a name should be.
bool looksLikeAddress(QStringView text) {
    if (text.startsWith(u"//"))
        return true;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && !(i > 0 && other))
            break;
        ++i;
    }
    return i > 0 && text.sliced(i).startsWith(u"://");
}

// A clean name, or nothing when the text is an address.
QString nameText(QStringView raw) {
    QString name = cleanPageText(raw);
    return looksLikeAddress(name) ? QString() : name;
}

// Names joined by ", ", each once, as many whole ones as fit in PageTextLimit.
class NameList {
public:
    void add(const QString &name) {
        if (name.isEmpty() || m_names.contains(name))
            return;
        const qsizetype size = m_size + (m_names.isEmpty() ? 0 : 2) + name.size();
        if (size > PageTextLimit)
            return;
        m_names.append(name);
        m_size = size;
    }
    QString text() const { return m_names.join(u", "); }

private:
    QStringList m_names;
    qsizetype m_size = 0;
};

// A JSON-LD text value: a string, or a value object {"@value": "..."}.
QString rawText(const QJsonValue &value) {
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonValue inner = value.toObject().value(u"@value");
        if (inner.isString())
            return inner.toString();
    }
    return QString();
}

// A text property (such as "name"): the value, or the first of an array that gives one.
QString textOf(const QJsonValue &value) {
    if (!value.isArray())
        return nameText(rawText(value));
    const QJsonArray values = value.toArray();
    const qsizetype count = std::min(values.size(), FieldArrayLimit);
    for (qsizetype i = 0; i < count; ++i) {
        QString text = nameText(rawText(values.at(i)));
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// A thing a property points to (an artist, an album): its name, or the text itself.
QString thingName(const QJsonValue &value) {
    if (value.isObject())
        return textOf(value.toObject().value(u"name"));
    return textOf(value);
}

// byArtist: one artist (an object or a name) or several, joined.
QString artistsOf(const QJsonValue &value) {
    if (!value.isArray())
        return thingName(value);
    NameList names;
    const QJsonArray values = value.toArray();
    const qsizetype count = std::min(values.size(), FieldArrayLimit);
    for (qsizetype i = 0; i < count; ++i)
        names.add(thingName(values.at(i)));
    return names.text();
}

QJsonValue firstOf(const QJsonValue &value) {
    if (!value.isArray())
        return value;
    const QJsonArray values = value.toArray();
    return values.isEmpty() ? QJsonValue() : values.first();
}

// A year: an integer, or a text that starts with four digits not followed by a fifth
// ("2019", "2019-05-01", "2019-05-01T10:00:00Z").
int yearOf(const QJsonValue &value) {
    int year = 0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number >= PageYearMin && number <= PageYearMax && number == std::floor(number))
            year = int(number);
    } else if (value.isString()) {
        const QString string = value.toString();
        const QStringView text = QStringView(string).trimmed();
        const auto digit = [&text](qsizetype i) {
            return i < text.size() && text[i] >= u'0' && text[i] <= u'9';
        };
        if (digit(0) && digit(1) && digit(2) && digit(3) && !digit(4))
            year = text.first(4).toInt();
    }
    return year >= PageYearMin && year <= PageYearMax ? year : 0;
}

// A position or track number: an integer, or a text of digits alone.
int positionOf(const QJsonValue &value) {
    int position = 0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number >= 1 && number <= PageTrackNumberMax && number == std::floor(number))
            position = int(number);
    } else if (value.isString()) {
        const QString string = value.toString();
        const QStringView text = QStringView(string).trimmed();
        if (text.isEmpty() || text.size() > 6)
            return 0;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9')
                return 0;
        }
        position = text.toInt();
    }
    return position >= 1 && position <= PageTrackNumberMax ? position : 0;
}

// schema.org's duration: an ISO 8601 text, or a value object holding one.
int durationOf(const QJsonValue &value) {
    return isoDurationMs(rawText(value));
}

// An http or https address, relative ones resolved against `base` (if it has one).
QUrl webAddress(QStringView text, const QUrl &base) {
    text = text.trimmed();
    if (text.isEmpty() || text.size() > PageAddressLimit)
        return QUrl();
    QUrl address(text.toString());
    if (!address.isValid())
        return QUrl();
    if (address.isRelative()) {
        if (base.isEmpty())
            return QUrl();
        address = base.resolved(address);
    }
    const QString scheme = address.scheme();
    if ((scheme != u"http" && scheme != u"https") || address.host().isEmpty() || !address.isValid())
        return QUrl();
    return address;
}

// An image: an address, an ImageObject (url or contentUrl), or the first of an array.
QUrl coverOf(const QJsonValue &value, const QUrl &base, bool inArray = false) {
    if (value.isString())
        return webAddress(value.toString(), base);
    if (value.isObject()) {
        const QJsonObject image = value.toObject();
        for (const auto key : {u"url", u"contentUrl"}) {
            const QJsonValue address = image.value(QStringView(key));
            if (address.isString()) {
                QUrl cover = webAddress(address.toString(), base);
                if (!cover.isEmpty())
                    return cover;
            }
        }
        return QUrl();
    }
    if (value.isArray() && !inArray) {
        const QJsonArray values = value.toArray();
        const qsizetype count = std::min(values.size(), FieldArrayLimit);
        for (qsizetype i = 0; i < count; ++i) {
            QUrl cover = coverOf(values.at(i), base, true);
            if (!cover.isEmpty())
                return cover;
        }
    }
    return QUrl();
}

// A track's own page: its url, else an @id that is an absolute web address of its own
// (an @id such as "#track-1" names a node, not a page).
QUrl trackAddress(const QJsonObject &track, const QUrl &base) {
    const QJsonValue url = track.value(u"url");
    if (url.isString()) {
        QUrl address = webAddress(url.toString(), base);
        if (!address.isEmpty())
            return address;
    }
    const QJsonValue id = track.value(u"@id");
    if (id.isString()) {
        QUrl address = webAddress(id.toString(), QUrl());
        if (!address.isEmpty() && !address.hasFragment())
            return address;
    }
    return QUrl();
}

enum class Kind { Other, Recording, Album, Playlist };

Kind kindOf(const QJsonObject &object) {
    const QJsonValue type = object.value(u"@type");
    if (!type.isArray() && !type.isString())
        return Kind::Other;
    const QJsonArray types = type.toArray();
    bool recording = false;
    bool album = false;
    bool playlist = false;
    const qsizetype count = type.isString() ? 1 : std::min(types.size(), FieldArrayLimit);
    for (qsizetype i = 0; i < count; ++i) {
        const QString string = type.isString() ? type.toString() : types.at(i).toString();
        QStringView name = string;
        for (const auto prefix : {u"http://schema.org/", u"https://schema.org/", u"schema:"}) {
            if (name.startsWith(QStringView(prefix))) {
                name = name.sliced(QStringView(prefix).size());
                break;
            }
        }
        recording = recording || name == u"MusicRecording";
        album = album || name == u"MusicAlbum";
        playlist = playlist || name == u"MusicPlaylist";
    }
    return recording  ? Kind::Recording
           : album    ? Kind::Album
           : playlist ? Kind::Playlist
                      : Kind::Other;
}

SongTags readRecording(const QJsonObject &recording, const QUrl &base) {
    SongTags song;
    song.title = textOf(recording.value(u"name"));
    song.artist = artistsOf(recording.value(u"byArtist"));
    // schema.org gives a recording its place by CreativeWork's "position"; "trackNumber"
    // is no schema.org property.
    song.track = positionOf(recording.value(u"position"));
    song.year = yearOf(recording.value(u"datePublished"));
    song.coverAddress = coverOf(recording.value(u"image"), base);
    const QJsonValue inAlbum = firstOf(recording.value(u"inAlbum"));
    song.album = thingName(inAlbum);
    if (inAlbum.isObject()) {
        const QJsonObject album = inAlbum.toObject();
        song.albumArtist = artistsOf(album.value(u"byArtist"));
        if (song.year == 0)
            song.year = yearOf(album.value(u"datePublished"));
        if (song.coverAddress.isEmpty())
            song.coverAddress = coverOf(album.value(u"image"), base);
    }
    return song;
}

SongTags readAlbum(const QJsonObject &album, const QUrl &base) {
    SongTags tags;
    tags.album = textOf(album.value(u"name"));
    tags.albumArtist = artistsOf(album.value(u"byArtist"));
    tags.year = yearOf(album.value(u"datePublished"));
    tags.coverAddress = coverOf(album.value(u"image"), base);
    return tags;
}

// A MusicAlbum's or MusicPlaylist's "track" (or the older "tracks"): recordings, ListItems
// holding them in "item", or an ItemList of either in "itemListElement". An entry that is an
// ItemList of its own is a disc (numbered by its position, else its place): its tracks are
// numbered within it. A track's "discNumber" says its disc too.
QJsonArray trackEntries(const QJsonObject &list) {
    QJsonValue value = list.value(u"track");
    if (value.isUndefined())
        value = list.value(u"tracks");
    if (value.isObject() && value.toObject().contains(u"itemListElement"))
        value = value.toObject().value(u"itemListElement");
    QJsonArray entries;
    if (value.isArray())
        entries = value.toArray();
    else if (value.isObject() || value.isString())
        entries.append(value);
    return entries;
}

class TrackReader {
public:
    explicit TrackReader(const QUrl &base)
        : m_base(base) {}

    QList<PageTrack> read(const QJsonObject &list) {
        const QJsonArray entries = trackEntries(list);
        const qsizetype count = std::min<qsizetype>(entries.size(), PageTrackEntryLimit);
        int discs = 0;
        for (qsizetype i = 0; i < count && !full(); ++i) {
            const QJsonObject disc = entries.at(i).toObject();
            const QJsonValue discTracks = disc.value(u"itemListElement");
            if (!discTracks.isArray()) {
                readEntry(entries.at(i), 0, m_tracks.size());
                continue;
            }
            const int number = positionOf(disc.value(u"position"));
            ++discs;
            const QJsonArray inner = discTracks.toArray();
            const qsizetype first = m_tracks.size();
            for (qsizetype j = 0; j < inner.size() && !full(); ++j)
                readEntry(inner.at(j), number != 0 ? number : discs, m_tracks.size() - first);
        }
        return std::move(m_tracks);
    }

private:
    // Every entry looked at counts, whatever list it is in.
    bool full() const {
        return m_entries >= PageTrackEntryLimit || m_tracks.size() >= PageTrackLimit;
    }

    void readEntry(const QJsonValue &entry, int disc, qsizetype before) {
        ++m_entries;
        PageTrack track;
        int position = 0;
        if (entry.isString()) {
            track.address = webAddress(entry.toString(), m_base);
        } else if (entry.isObject()) {
            const QJsonObject outer = entry.toObject();
            const QJsonValue itemValue = outer.value(u"item");
            const bool listItem = itemValue.isObject();
            const QJsonObject item = listItem ? itemValue.toObject() : outer;
            track.title = textOf(item.value(u"name"));
            track.artist = artistsOf(item.value(u"byArtist"));
            track.address = trackAddress(item, m_base);
            track.lengthMs = durationOf(item.value(u"duration"));
            if (disc == 0)
                disc = positionOf(item.value(u"discNumber"));
            position = positionOf(outer.value(u"position"));
            if (listItem) {
                if (track.title.isEmpty())
                    track.title = textOf(outer.value(u"name"));
                if (track.address.isEmpty())
                    track.address = trackAddress(outer, m_base);
                if (position == 0)
                    position = positionOf(item.value(u"position"));
                if (disc == 0)
                    disc = positionOf(outer.value(u"discNumber"));
            } else if (itemValue.isString() && track.address.isEmpty()) {
                track.address = webAddress(itemValue.toString(), m_base);
            }
        }
        if (track.title.isEmpty() && track.address.isEmpty())
            return;
        track.position = position != 0 ? position : int(before) + 1;
        track.disc = disc;
        m_tracks.append(track);
    }

    QUrl m_base;
    QList<PageTrack> m_tracks;
    int m_entries = 0;
};

QList<PageTrack> readTracks(const QJsonObject &list, const QUrl &base) {
    return TrackReader(base).read(list);
}

// What the JSON-LD texts say, in page order: the first stand-alone recording is the song,
// the first album the album; a recording inside an album or playlist is one of its tracks.
class JsonLdReader {
public:
    explicit JsonLdReader(const QUrl &base)
        : m_base(base) {}

    void read(const QString &text) {
        if (text.size() > PageJsonLdLimit)
            return;
        const QByteArray json = text.toUtf8();
        if (json.size() > PageJsonLdLimit ||
            !withinShape(json, PageJsonDepthLimit, PageJsonContainerLimit))
            return;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError)
            return;
        m_visits = 0;
        if (document.isObject())
            visit(document.object(), 1);
        else if (document.isArray())
            visit(document.array(), 1);
    }

    bool hasSong = false;
    SongTags song;
    SongLyrics lyrics;
    int songLengthMs = 0;
    bool hasAlbum = false;
    SongTags album;
    QList<PageTrack> tracks;

private:
    // Depth-first in document order, at most PageJsonDepthLimit deep (withinShape has made
    // sure of that already) and PageJsonVisitLimit containers in all.
    void visit(const QJsonValue &value, int depth) {
        if (depth > PageJsonDepthLimit || m_visits >= PageJsonVisitLimit)
            return;
        ++m_visits;
        if (value.isArray()) {
            const QJsonArray values = value.toArray();
            for (qsizetype i = 0; i < values.size() && m_visits < PageJsonVisitLimit; ++i) {
                const QJsonValue child = values.at(i);
                if (child.isArray() || child.isObject())
                    visit(child, depth + 1);
            }
            return;
        }
        const QJsonObject object = value.toObject();
        switch (kindOf(object)) {
        case Kind::Recording:
            if (!hasSong) {
                song = readRecording(object, m_base);
                lyrics = readPageLyrics(object);
                songLengthMs = durationOf(object.value(u"duration"));
                hasSong = true;
            }
            return;
        case Kind::Album:
            if (!hasAlbum) {
                album = readAlbum(object, m_base);
                hasAlbum = true;
                QList<PageTrack> albumTracks = readTracks(object, m_base);
                if (!albumTracks.isEmpty())
                    tracks = std::move(albumTracks);
            }
            return;
        case Kind::Playlist:
            if (tracks.isEmpty())
                tracks = readTracks(object, m_base);
            return;
        case Kind::Other:
            break;
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (m_visits >= PageJsonVisitLimit)
                return;
            const QJsonValue child = it.value();
            if (child.isArray() || child.isObject())
                visit(child, depth + 1);
        }
    }

    QUrl m_base;
    int m_visits = 0;
};

// Open Graph's og: and music: properties, by the first pair that gives each.
struct OpenGraph {
    explicit OpenGraph(const QUrl &base)
        : m_base(base) {}

    QString type;
    QString title;
    NameList musicians;
    QString album;
    int track = 0;
    int year = 0;
    int lengthMs = 0;
    QUrl image;

    void read(const QJsonArray &pairs) {
        const qsizetype count = std::min<qsizetype>(pairs.size(), PageMetaPairLimit);
        for (qsizetype i = 0; i < count; ++i) {
            const QJsonArray pair = pairs.at(i).toArray();
            if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
                continue;
            const QString key = pair.at(0).toString();
            if (key.size() > PageMetaKeyLimit)
                continue;
            add(QStringView(key).trimmed().toString().toLower(), pair.at(1));
        }
    }

private:
    void add(const QString &key, const QJsonValue &value) {
        if (key == u"og:type") {
            if (type.isEmpty())
                type = cleanPageText(value.toString()).toLower();
        } else if (key == u"og:title") {
            if (title.isEmpty())
                title = nameText(value.toString());
        } else if (key == u"og:image" || key == u"og:image:url" || key == u"og:image:secure_url") {
            if (image.isEmpty())
                image = webAddress(value.toString(), m_base);
        } else if (key == u"music:musician") {
            // The protocol says a profile's address; some pages write the name.
            musicians.add(nameText(value.toString()));
        } else if (key == u"music:album") {
            if (album.isEmpty())
                album = nameText(value.toString());
        } else if (key == u"music:album:track") {
            if (track == 0)
                track = positionOf(value);
        } else if (key == u"music:duration") {
            if (lengthMs == 0)
                lengthMs = secondsTextMs(value.toString());
        } else if (key == u"music:release_date") {
            if (year == 0)
                year = yearOf(value);
        }
    }

    QUrl m_base;
};

// The album's fields, as a song of it takes them: the album's artist stands in for its
// songs' artist.
SongTags albumFallback(const PageMetadata &page) {
    SongTags fallback;
    fallback.artist = page.album.albumArtist;
    fallback.album = page.album.album;
    fallback.albumArtist = page.album.albumArtist;
    fallback.year = page.album.year;
    fallback.coverAddress = page.album.coverAddress;
    return fallback;
}

QString comparedPath(const QUrl &address) {
    QString path = address.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).path();
    return path.isEmpty() ? QStringLiteral("/") : path;
}

bool samePage(const QUrl &a, const QUrl &b) {
    return !a.isEmpty() && !b.isEmpty() && a.host() == b.host() && a.port() == b.port() &&
           comparedPath(a) == comparedPath(b);
}

// The track of the album's list that is the song at `songAddress`, else the first titled
// `songTitle`; null for none.
const PageTrack *trackFor(const PageMetadata &page, const QUrl &songAddress,
                          const QString &songTitle) {
    for (const PageTrack &track : page.tracks) {
        if (samePage(track.address, songAddress))
            return &track;
    }
    const QString title = cleanPageText(songTitle);
    if (title.isEmpty())
        return nullptr;
    for (const PageTrack &track : page.tracks) {
        if (track.title.compare(title, Qt::CaseInsensitive) == 0)
            return &track;
    }
    return nullptr;
}

} // namespace

QString cleanPageText(QStringView text) {
    // Every unit written stands for one read (a space for the white space before a
    // character), so the text's own size, or the limit, is room enough.
    QString clean(std::min<qsizetype>(text.size(), PageTextLimit), Qt::Uninitialized);
    QChar *out = clean.data();
    qsizetype size = 0;
    bool space = false;
    forEachCharacter(text, [&](char32_t c, QStringView units) {
        if (isWhite(c)) {
            space = size > 0;
        } else if (!isHiddenCharacter(c)) {
            if (size + (space ? 1 : 0) + units.size() > PageTextLimit)
                return false;
            if (space)
                out[size++] = u' ';
            space = false;
            for (const QChar unit : units)
                out[size++] = unit;
        }
        return true;
    });
    clean.truncate(size);
    return clean;
}

PageMetadata readPageMetadata(const QByteArray &reportJson) {
    if (reportJson.size() > PageReportLimit ||
        !withinShape(reportJson, ReportDepthLimit, ReportContainerLimit))
        return PageMetadata();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reportJson, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return PageMetadata();
    const QJsonObject report = document.object();

    const QJsonValue url = report.value(u"url");
    const QUrl base = url.isString() ? webAddress(url.toString(), QUrl()) : QUrl();

    JsonLdReader jsonLd(base);
    const QJsonArray texts = report.value(u"jsonld").toArray();
    const qsizetype textCount = std::min<qsizetype>(texts.size(), PageJsonLdTextLimit);
    for (qsizetype i = 0; i < textCount; ++i) {
        const QJsonValue text = texts.at(i);
        if (text.isString())
            jsonLd.read(text.toString());
    }

    OpenGraph openGraph(base);
    openGraph.read(report.value(u"meta").toArray());
    SongTags ogSong;
    SongTags ogAlbum;
    if (openGraph.type == u"music.album") {
        ogAlbum.album = openGraph.title;
        ogAlbum.albumArtist = openGraph.musicians.text();
        ogAlbum.year = openGraph.year;
        ogAlbum.coverAddress = openGraph.image;
    } else {
        ogSong.title = openGraph.title;
        ogSong.artist = openGraph.musicians.text();
        ogSong.album = openGraph.album;
        ogSong.track = openGraph.track;
        ogSong.year = openGraph.year;
        ogSong.coverAddress = openGraph.image;
    }

    // The page's title is the song's title only when nothing else names the song, and it is
    // taken whole: "Artist - Title", "Title - Artist" and "Title - Site" cannot be told apart.
    SongTags titled;
    titled.title = textOf(report.value(u"title"));

    PageMetadata page;
    page.song = filledFrom(filledFrom(jsonLd.song, ogSong), titled);
    page.album = filledFrom(jsonLd.album, ogAlbum);
    page.tracks = std::move(jsonLd.tracks);
    page.lyrics = std::move(jsonLd.lyrics);
    page.songLengthMs = jsonLd.songLengthMs;
    if (page.songLengthMs == 0 && openGraph.type != u"music.album")
        page.songLengthMs = openGraph.lengthMs;
    return page;
}

SongTags songTagsFor(const PageMetadata &page) {
    return filledFrom(page.song, albumFallback(page));
}

SongTags songTagsFor(const PageMetadata &page, const QUrl &songAddress, const QString &songTitle) {
    const PageTrack *found = trackFor(page, songAddress, songTitle);
    SongTags tags;
    if (found) {
        tags.title = found->title;
        tags.artist = found->artist;
        if (!page.album.album.isEmpty())
            tags.track = found->position;
    }
    return filledFrom(tags, albumFallback(page));
}

SongOnPage songOnPage(const PageMetadata &page) {
    return {page.songLengthMs, 0, 0, 0};
}

SongOnPage songOnPage(const PageMetadata &page, const QUrl &songAddress, const QString &songTitle) {
    const PageTrack *found = trackFor(page, songAddress, songTitle);
    if (!found)
        return {};
    SongOnPage onPage{found->lengthMs, 0, 0, 0};
    // As with the track number, a playlist's order says nothing of an album's.
    if (page.album.album.isEmpty())
        return onPage;
    onPage.disc = found->disc;
    for (const PageTrack &track : page.tracks) {
        onPage.trackTotal =
            std::max(onPage.trackTotal, track.disc == found->disc ? track.position : 0);
        if (found->disc > 0)
            onPage.discTotal = std::max(onPage.discTotal, track.disc);
    }
    return onPage;
}

} // namespace quavrel
