// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/pagemetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// QTest::addColumn and QFETCH carry row data through QVariant, so each custom type used as a
// column here must be registered; SongOnPage is needed only by onPage_data.
Q_DECLARE_METATYPE(quavrel::SongTags)
Q_DECLARE_METATYPE(quavrel::PageTrack)
Q_DECLARE_METATYPE(quavrel::SongOnPage)

using namespace quavrel;
using namespace Qt::StringLiterals;

namespace quavrel {

// What QCOMPARE prints for tags and tracks that differ.
char *toString(const SongTags &tags) {
    // QTest frees the returned text with delete[], so it is copied with qstrdup out of a UTF-8
    // buffer that ends with this statement. The cover is printed as its address text, so an empty
    // QUrl shows as empty quotes.
    return qstrdup(QStringLiteral("{title \"%1\", artist \"%2\", album \"%3\", albumArtist \"%4\", "
                                  "track %5, year %6, cover \"%7\"}")
                       .arg(tags.title, tags.artist, tags.album, tags.albumArtist)
                       .arg(tags.track)
                       .arg(tags.year)
                       .arg(tags.coverAddress.toString())
                       .toUtf8()
                       .constData());
}

// Same contract as the SongTags overload: a failing QCOMPARE of two QList<PageTrack> prints the
// differing element with this.
char *toString(const PageTrack &track) {
    // The printed order differs from the PageTrack initialisers in this test, which list title,
    // artist, address, position, length and disc.
    return qstrdup(QStringLiteral("{\"%1\" by \"%2\" at %3, %4, %5 ms, disc %6}")
                       .arg(track.title, track.artist)
                       .arg(track.position)
                       .arg(track.address.toString())
                       .arg(track.lengthMs)
                       .arg(track.disc)
                       .toUtf8()
                       .constData());
}

} // namespace quavrel

namespace {

const QString SongPage = u"https://music.example/song/7"_s;
// Address for rows that stand for an album page; "/covers/kob.jpg" in AlbumJsonLd resolves against
// its host.
const QString AlbumPage = u"https://music.example/album/3"_s;

using Meta = QList<std::pair<QString, QString>>;

// The report the page's script hands over.
QByteArray report(const QStringList &jsonLd, const Meta &meta = {}, const QString &title = {},
                  const QString &url = SongPage) {
    // Meta tags go in as two-string arrays in page order, so repeated keys such as several
    // og:image entries keep their sequence.
    QJsonArray pairs;
    for (const auto &[key, value] : meta)
        pairs.append(QJsonArray{key, value});
    // The four keys the page script writes: jsonld is an array of raw JSON-LD texts, each still a
    // string to be parsed; meta holds the pairs, title the document title and url the page
    // address.
    const QJsonObject object{{u"jsonld"_s, QJsonArray::fromStringList(jsonLd)},
                             {u"meta"_s, pairs},
                             {u"title"_s, title},
                             {u"url"_s, url}};
    // Compact output keeps the report near the size of its contents; limits() still checks the
    // size of its oversized report itself.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Shorthand for one JSON-LD text with no meta pairs, no title and the song page address.
QByteArray report(const QString &jsonLd) {
    return report(QStringList{jsonLd});
}

// A MusicRecording with the given name, as one JSON-LD text.
QString recording(const QString &name) {
    // Built through QJsonDocument, so the name is escaped as JSON whatever characters or length a
    // row passes in.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"@context"_s, u"https://schema.org"_s},
                                                       {u"@type"_s, u"MusicRecording"_s},
                                                       {u"name"_s, name}})
                                 .toJson(QJsonDocument::Compact));
}

// Named wrapper so row data reads as repeated(text, n); used mostly for lengths around the limits.
QString repeated(const QString &text, int times) {
    return text.repeated(times);
}

// An empty address yields an empty QUrl, which rows use for "no cover kept".
QUrl cover(const char *address) {
    return QUrl(QString::fromUtf8(address));
}

// A whole album page's JSON-LD: a MusicAlbum whose tracks are an ItemList of ListItems.
const char *AlbumJsonLd = R"({
  "@context": "https://schema.org",
  "@type": "MusicAlbum",
  "name": "Kind of Blue",
  "byArtist": {"@type": "Person", "name": "Miles Davis"},
  "datePublished": "1959-08-17",
  "image": {"@type": "ImageObject", "url": "/covers/kob.jpg"},
  "numTracks": 3,
  "track": {
    "@type": "ItemList",
    "itemListElement": [
      {"@type": "ListItem", "position": 1,
       "item": {"@type": "MusicRecording", "name": "So What", "url": "/song/11"}},
      {"@type": "ListItem", "position": "2",
       "item": {"@type": "MusicRecording", "name": "Freddie Freeloader",
                "url": "https://music.example/song/12?from=album"}},
      {"@type": "ListItem", "position": 3,
       "item": {"@type": "MusicRecording", "name": "Blue in Green",
                "byArtist": [{"name": "Miles Davis"}, {"name": "Bill Evans"}],
                "@id": "https://music.example/song/13"}}
    ]
  }
})";

// What readPageMetadata should put in album for AlbumJsonLd: the name, byArtist's name as
// albumArtist, the year from datePublished 1959-08-17 and the image object's url resolved on the
// album page. Title, artist and track stay empty.
const SongTags KindOfBlue{.album = u"Kind of Blue"_s,
                          .albumArtist = u"Miles Davis"_s,
                          .year = 1959,
                          .coverAddress = cover("https://music.example/covers/kob.jpg")};

// Expected tracks for AlbumJsonLd. The relative /song/11 is resolved on the page host, song/12
// keeps its query, position "2" given as a string still counts as 2, and Blue in Green takes its
// address from @id and joins its two artists with ", ".
QList<PageTrack> kindOfBlueTracks() {
    return {{u"So What"_s, {}, QUrl(u"https://music.example/song/11"_s), 1},
            {u"Freddie Freeloader"_s, {}, QUrl(u"https://music.example/song/12?from=album"_s), 2},
            {u"Blue in Green"_s, u"Miles Davis, Bill Evans"_s,
             QUrl(u"https://music.example/song/13"_s), 3}};
}

} // namespace

// Data-driven QTest cases for readPageMetadata, cleanPageText, songTagsFor and songOnPage; each
// _data slot fills rows that its matching slot fetches by column name and compares.
class TestPageMetadata : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void tracks_data();
    void tracks();
    void limits();
    void cleanText_data();
    void cleanText();
    void songPage();
    void albumSong_data();
    void albumSong();
    void songLength_data();
    void songLength();
    void discs();
    void onPage_data();
    void onPage();
};

// Each row gives a report and the song and album tags readPageMetadata must return; none stands
// for tags with every field empty.
void TestPageMetadata::read_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<SongTags>("song");
    QTest::addColumn<SongTags>("album");

    const SongTags none;

    // The JSON-LD name wins over og:title and the page title. Artist comes from a MusicGroup
    // object, album and album artist from inAlbum, track from position 1 and year 1957 from the
    // album's date, since the recording has none. The album column stays empty on a song page.
    QTest::newRow("MusicRecording page")
        << report({R"({"@context": "https://schema.org", "@type": "MusicRecording",
                       "name": "Blue Train",
                       "byArtist": {"@type": "MusicGroup", "name": "John Coltrane"},
                       "inAlbum": {"@type": "MusicAlbum", "name": "Blue Train",
                                   "byArtist": {"@type": "Person", "name": "John Coltrane"},
                                   "datePublished": "1957-09-15"},
                       "position": 1, "duration": "PT10M43S",
                       "image": "https://img.example/blue-train.jpg"})"},
                  {{u"og:type"_s, u"music.song"_s}, {u"og:title"_s, u"Blue Train | Site"_s}},
                  u"Blue Train - John Coltrane - Site"_s)
        << SongTags{u"Blue Train"_s,
                    u"John Coltrane"_s,
                    u"Blue Train"_s,
                    u"John Coltrane"_s,
                    1,
                    1957,
                    cover("https://img.example/blue-train.jpg")}
        << none;
    // The album tags come wholly from AlbumJsonLd; the song gets only a title, taken from the page
    // title.
    QTest::newRow("MusicAlbum page")
        << report({QString::fromUtf8(AlbumJsonLd)}, {{u"og:type"_s, u"music.album"_s}},
                  u"Kind of Blue"_s, AlbumPage)
        // The page's title still names a song: only the album page's caller knows better.
        << SongTags{.title = u"Kind of Blue"_s} << KindOfBlue;
    // @graph nodes are linked by @id. WebSite and WebPage give nothing; #song supplies title, a
    // plain-string artist and the numeric year 1960; #album supplies album name and artist. In the
    // album's image array the javascript entry is dropped and contentUrl gs.jpg is resolved
    // against SongPage.
    QTest::newRow("@graph") << report(R"~({"@context": "https://schema.org", "@graph": [
                       {"@type": "WebSite", "name": "Music Example", "url": "/"},
                       {"@type": "WebPage", "name": "Naima",
                        "mainEntity": {"@id": "#song"}},
                       {"@type": "MusicRecording", "@id": "#song", "name": "Naima",
                        "byArtist": "John Coltrane", "inAlbum": {"@id": "#album"},
                        "datePublished": 1960},
                       {"@type": "MusicAlbum", "@id": "#album", "name": "Giant Steps",
                        "byArtist": {"@id": "#artist", "name": "John Coltrane"},
                        "image": ["javascript:alert(1)", {"contentUrl": "gs.jpg"}]}]})~")
                            << SongTags{.title = u"Naima"_s,
                                        .artist = u"John Coltrane"_s,
                                        .year = 1960}
                            << SongTags{.album = u"Giant Steps"_s,
                                        .albumArtist = u"John Coltrane"_s,
                                        .coverAddress = cover("https://music.example/song/gs.jpg")};
    // The document may be an array of nodes, @type may be an array, and a schema: prefix still
    // marks a MusicRecording; the BreadcrumbList with its empty list contributes nothing.
    QTest::newRow("top-level array, @type array, schema: prefix")
        << report(R"([{"@type": "BreadcrumbList", "itemListElement": []},
                      {"@type": ["schema:MusicRecording", "Product"], "name": "Alabama"}])")
        << SongTags{.title = u"Alabama"_s} << none;
    // A @type written as a full schema.org address over http is accepted too.
    QTest::newRow("@type as a full address")
        << report(R"({"@type": "http://schema.org/MusicRecording", "name": "Alabama"})")
        << SongTags{.title = u"Alabama"_s} << none;
    // A recording nested under a WebPage's mainEntity is found, and an inAlbum given as a plain
    // string becomes the album name.
    QTest::newRow("a page element deeper down")
        << report(R"({"@type": "WebPage", "mainEntity": {"@type": "MusicRecording",
                       "name": "Crescent", "inAlbum": "Crescent"}})")
        << SongTags{.title = u"Crescent"_s, .album = u"Crescent"_s} << none;

    // byArtist, every way schema.org allows.
    QTest::newRow("byArtist as a name")
        << report(R"({"@type": "MusicRecording", "name": "A", "byArtist": "Alice Coltrane"})")
        << SongTags{.title = u"A"_s, .artist = u"Alice Coltrane"_s} << none;
    // An artist object gives its name; its @type being MusicGroup rather than Person makes no
    // difference.
    QTest::newRow("byArtist as an object")
        << report(R"({"@type": "MusicRecording", "name": "A",
                      "byArtist": {"@type": "MusicGroup", "name": "Weather Report"}})")
        << SongTags{.title = u"A"_s, .artist = u"Weather Report"_s} << none;
    // Only distinct names are kept, in order, joined with ", ": the repeated Miles Davis, the
    // @id-only object, the number 7 and the address are all left out.
    QTest::newRow("byArtist as an array")
        << report(R"({"@type": "MusicRecording", "name": "A", "byArtist": [
                       {"@type": "Person", "name": "Miles Davis"}, "Gil Evans",
                       {"@type": "Person", "name": "Miles Davis"}, {"@id": "#nobody"}, 7,
                       "https://music.example/artist/9"]})")
        << SongTags{.title = u"A"_s, .artist = u"Miles Davis, Gil Evans"_s} << none;
    // A byArtist that is only an address is not taken as a name, so artist stays empty.
    QTest::newRow("byArtist as an address") << report(R"({"@type": "MusicRecording", "name": "A",
                      "byArtist": "https://music.example/artist/9"})")
                                            << SongTags{.title = u"A"_s} << none;
    // Language-tagged values: the empty @value is skipped and the next non-empty one taken; a bare
    // @value object works for the artist's name as well.
    QTest::newRow("name as a value object and a language array")
        << report(R"({"@type": "MusicRecording", "name": [{"@value": "", "@language": "en"},
                       {"@value": "Afro Blue", "@language": "en"}],
                      "byArtist": {"name": {"@value": "McCoy Tyner"}}})")
        << SongTags{.title = u"Afro Blue"_s, .artist = u"McCoy Tyner"_s} << none;
    // With two recordings in separate texts, the first one read becomes the song.
    QTest::newRow("the first recording is the song")
        << report({recording(u"First"_s), recording(u"Second"_s)}) << SongTags{.title = u"First"_s}
        << none;
    // The recordings inside the album's track list are not taken as the song; the separate
    // recording text is, and the album tags still come from the album.
    QTest::newRow("an album's track is not the page's song")
        << report({QString::fromUtf8(AlbumJsonLd), recording(u"The song"_s)}, {}, {}, AlbumPage)
        << SongTags{.title = u"The song"_s} << KindOfBlue;

    // Open Graph, alone and behind JSON-LD.
    QTest::newRow("Open Graph song")
        << report({},
                  {{u"og:site_name"_s, u"Music Example"_s},
                   {u"og:type"_s, u"music.song"_s},
                   {u"og:title"_s, u"So What"_s},
                   {u"og:image"_s, u"/img/so-what.jpg"_s},
                   {u"og:image"_s, u"https://img.example/second.jpg"_s},
                   {u"music:musician"_s, u"https://music.example/artist/1"_s},
                   {u"music:musician"_s, u"Miles Davis"_s},
                   {u"music:album"_s, u"https://music.example/album/3"_s},
                   {u"music:album"_s, u"Kind of Blue"_s},
                   {u"music:album:track"_s, u" 1 "_s},
                   {u"music:release_date"_s, u"1959-08-17"_s}},
                  u"So What - Miles Davis"_s)
        << SongTags{u"So What"_s,
                    u"Miles Davis"_s,
                    u"Kind of Blue"_s,
                    {},
                    1,
                    1959,
                    cover("https://music.example/img/so-what.jpg")}
        << none;
    // Keys and og:type are matched regardless of case, og:image:secure_url counts as a cover and
    // "1960" gives the year. With og:type music.album the values fill the album tags and the song
    // stays empty.
    QTest::newRow("Open Graph album")
        << report({},
                  {{u"OG:Type"_s, u"Music.Album"_s},
                   {u"og:title"_s, u"Giant Steps"_s},
                   {u"og:image:secure_url"_s, u"https://img.example/gs.jpg"_s},
                   {u"music:musician"_s, u"John Coltrane"_s},
                   {u"music:release_date"_s, u"1960"_s},
                   {u"music:song"_s, u"https://music.example/song/1"_s},
                   {u"music:song:track"_s, u"1"_s}},
                  {}, AlbumPage)
        << none
        << SongTags{.album = u"Giant Steps"_s,
                    .albumArtist = u"John Coltrane"_s,
                    .year = 1960,
                    .coverAddress = cover("https://img.example/gs.jpg")};
    // Field by field, JSON-LD wins where it has a value (title and image) and Open Graph fills the
    // gaps (artist and year); the page title is unused because a title already exists.
    QTest::newRow("JSON-LD wins over Open Graph, which fills the rest")
        << report({R"({"@type": "MusicRecording", "name": "Equinox",
                       "image": "https://img.example/ld.jpg"})"},
                  {{u"og:title"_s, u"Equinox (Remastered) | Site"_s},
                   {u"og:image"_s, u"https://img.example/og.jpg"_s},
                   {u"music:musician"_s, u"John Coltrane"_s},
                   {u"music:release_date"_s, u"1964"_s}},
                  u"Page title"_s)
        << SongTags{.title = u"Equinox"_s,
                    .artist = u"John Coltrane"_s,
                    .year = 1964,
                    .coverAddress = cover("https://img.example/ld.jpg")}
        << none;
    // Without JSON-LD, og:title outranks the document title.
    QTest::newRow("Open Graph wins over the title")
        << report({}, {{u"og:title"_s, u"From OG"_s}}, u"From the title"_s)
        << SongTags{.title = u"From OG"_s} << none;
    // The document title comes last and is trimmed of surrounding white space.
    QTest::newRow("title only") << report({}, {}, u"  Giant Steps\n"_s)
                                << SongTags{.title = u"Giant Steps"_s} << none;
    // No "artist - title" split is made from the document title.
    QTest::newRow("a title is taken whole")
        << report({}, {}, u"John Coltrane - Giant Steps"_s)
        << SongTags{.title = u"John Coltrane - Giant Steps"_s} << none;
    // A title that is just an address is not used as a name.
    QTest::newRow("a title that is an address")
        << report({}, {}, u"https://music.example/song/7"_s) << none << none;
    // An empty jsonld list with no meta, title or url yields empty tags in both columns.
    QTest::newRow("nothing") << report(QStringList()) << none << none;

    // Covers: relative ones resolved, only http and https kept.
    const auto coverRow = [](const char *name, const QString &image, const char *expected,
                             const QString &page = SongPage) {
        // Each cover row wraps the image in a minimal recording named S, so only the cover varies;
        // an empty expected address means the image is dropped.
        const QString jsonLd =
            QString::fromUtf8(QJsonDocument(QJsonObject{{u"@type"_s, u"MusicRecording"_s},
                                                        {u"name"_s, u"S"_s},
                                                        {u"image"_s, image}})
                                  .toJson());
        // page sets the url against which the relative image is resolved.
        QTest::newRow(name) << report({jsonLd}, {}, {}, page)
                            << SongTags{.title = u"S"_s, .coverAddress = cover(expected)}
                            << SongTags();
    };
    coverRow("cover: relative", u"../img/c.jpg"_s, "https://music.example/img/c.jpg");
    coverRow("cover: absolute path", u"/c.jpg"_s, "https://music.example/c.jpg");
    coverRow("cover: scheme-relative", u"//cdn.example/c.jpg"_s, "https://cdn.example/c.jpg");
    // Surrounding spaces are trimmed, and plain http is kept as well as https.
    coverRow("cover: http", u" http://cdn.example/c.jpg "_s, "http://cdn.example/c.jpg");
    // Schemes other than http and https give no cover: file, data, javascript (also in mixed case)
    // and ftp.
    coverRow("cover: file", u"file:///etc/passwd"_s, "");
    coverRow("cover: data", u"data:image/png;base64,iVBORw0KGgo="_s, "");
    coverRow("cover: javascript", u"javascript:alert(document.cookie)"_s, "");
    coverRow("cover: JavaScript", u"JaVaScRiPt:alert(1)"_s, "");
    coverRow("cover: ftp", u"ftp://cdn.example/c.jpg"_s, "");
    // An https address with an empty host is dropped.
    coverRow("cover: no host", u"https:///c.jpg"_s, "");
    // Resolving on a file page yields a file address, which is dropped like the other non-http
    // schemes.
    coverRow("cover: relative on a file page", u"c.jpg"_s, "", u"file:///home/u/page.html"_s);
    // With no page address a relative image cannot be resolved, so it is dropped.
    coverRow("cover: relative on a page without address", u"c.jpg"_s, "", QString());
    // An address of over 3,000 characters is dropped whole, not shortened.
    coverRow("cover: too long", u"https://cdn.example/"_s + repeated(u"a"_s, 3000), "");
    // Open Graph images are tried in order: the javascript and data ones are skipped and the first
    // http(s) one becomes the cover, with no JSON-LD present.
    QTest::newRow("cover: Open Graph javascript dropped, next one kept")
        << report({}, {{u"og:image"_s, u"javascript:alert(1)"_s},
                       {u"og:image"_s, u"data:,x"_s},
                       {u"og:image"_s, u"https://img.example/ok.jpg"_s}})
        << SongTags{.coverAddress = cover("https://img.example/ok.jpg")} << none;

    // What a page may put in a name.
    QTest::newRow("control and bidi characters stripped")
        << report({u"{\"@type\": \"MusicRecording\", "
                   u"\"name\": \"Blue\\u202e Train\\u0000\\u200b\\u0085x\\u009b\\u2066\","
                   u"\"byArtist\": \"\\u2067Evil\\u2069\\ufeff \\u00adCorp\\u061c\","
                   u"\"inAlbum\": \"Line\\r\\n\\tTwo\\u00a0\\u2028Three\\ud800\"}"_s},
                  {}, u"\u0007Bell\u200e"_s)
        << SongTags{.title = u"Blue Train x"_s,
                    .artist = u"Evil Corp"_s,
                    .album = u"Line Two Three"_s}
        << none;
    // Names are kept as written: ../ and backslashes are not altered, and inAlbum's own byArtist
    // becomes the album artist.
    QTest::newRow("path separators and dots kept as text")
        << report(R"({"@type": "MusicRecording", "name": "../../.bashrc",
                      "byArtist": "AC/DC", "inAlbum": {"name": "C:\\Windows\\..\\x",
                      "byArtist": "/etc/passwd"}})")
        << SongTags{.title = u"../../.bashrc"_s,
                    .artist = u"AC/DC"_s,
                    .album = u"C:\\Windows\\..\\x"_s,
                    .albumArtist = u"/etc/passwd"_s}
        << none;
    // Braces, %1 and ${} stay literal; music:album from Open Graph supplies the album where
    // JSON-LD has none.
    QTest::newRow("placeholders kept literal")
        << report({R"({"@type": "MusicRecording", "name": "{title}", "byArtist": "%1 {artist}"})"},
                  {{u"music:album"_s, u"${album}"_s}})
        << SongTags{.title = u"{title}"_s, .artist = u"%1 {artist}"_s, .album = u"${album}"_s}
        << none;
    // A 300-character name is cut to exactly PageTextLimit characters.
    QTest::newRow("names cut to the limit")
        << report(recording(repeated(u"a"_s, 300)))
        << SongTags{.title = repeated(u"a"_s, PageTextLimit)} << none;
    // The emoji is two UTF-16 units placed so the second would fall past PageTextLimit; the whole
    // pair is left out, leaving PageTextLimit − 1 characters.
    QTest::newRow("a pair at the limit is not split")
        << report(recording(repeated(u"a"_s, PageTextLimit - 1) + u"😀"_s))
        << SongTags{.title = repeated(u"a"_s, PageTextLimit - 1)} << none;
    // The ideographic space U+3000 folds to an ordinary space and the outer spaces go, while the
    // CJK text and the emoji stay.
    QTest::newRow("names other scripts write") << report(recording(u"  夜曲\u3000周杰伦  😀 "_s))
                                               << SongTags{.title = u"夜曲 周杰伦 😀"_s} << none;

    // Numbers.
    const auto numberRow = [](const char *name, const char *position, const char *date, int track,
                              int year) {
        // Position and date are spliced in as raw JSON, so rows can pass numbers, quoted strings,
        // arrays or objects.
        QTest::newRow(name) << report(
                                   QString::fromUtf8(R"({"@type": "MusicRecording",
                                        "position": %1, "datePublished": %2})")
                                       .arg(QString::fromUtf8(position), QString::fromUtf8(date)))
                            << SongTags{.track = track, .year = year} << SongTags();
    };
    // The year is read from the start of an ISO date.
    numberRow("numbers: plain", "3", "\"2019-05-01\"", 3, 2019);
    // Strings of digits count like numbers.
    numberRow("numbers: as text", "\"12\"", "\"2019\"", 12, 2019);
    // 9999 is still a valid track, and a date with time and offset still gives 2019.
    numberRow("numbers: date and time", "9999", "\"2019-05-01T10:00:00+08:00\"", 9999, 2019);
    numberRow("numbers: year as a number", "1", "1957", 1, 1957);
    // A position of 0 and the year "0999" both give 0.
    numberRow("numbers: zero", "0", "\"0999\"", 0, 0);
    // Negative values, position 10000, the year 3000, fractions and 1e300 all give 0 rather than a
    // clamped value.
    numberRow("numbers: negative", "-1", "-2019", 0, 0);
    numberRow("numbers: too large", "10000", "\"3000-01-01\"", 0, 0);
    numberRow("numbers: fractions", "2.5", "2019.5", 0, 0);
    numberRow("numbers: huge", "1e300", "1e300", 0, 0);
    // Digits with other text around them are refused, so "May 2019" gives no year.
    numberRow("numbers: text around digits", "\"7a\"", "\"May 2019\"", 0, 0);
    // Leading zeros are allowed in a track number, "00007" giving 7, while the five-digit year is
    // refused.
    numberRow("numbers: five digits", "\"00007\"", "\"20190\"", 7, 0);
    // Arrays and objects are not unwrapped for these numbers.
    numberRow("numbers: wrong types", "[1]", "{\"year\": 2019}", 0, 0);
    QTest::newRow("numbers: album's year for the song")
        << report(R"({"@type": "MusicRecording",
                      "inAlbum": {"name": "X", "datePublished": "2001-01-01", "image": "x.png"}})")
        << SongTags{.album = u"X"_s,
                    .year = 2001,
                    .coverAddress = cover("https://music.example/song/x.png")}
        << none;

    // What is not JSON, or not of the right shape.
    QTest::newRow("report: not JSON") << QByteArray("<html>not json") << none << none;
    // A report that is JSON but not an object, or is empty, reads as nothing.
    QTest::newRow("report: an array") << QByteArray("[]") << none << none;
    QTest::newRow("report: empty") << QByteArray() << none << none;
    // Each top-level field has the wrong JSON type and none is coerced, not even the numeric
    // title.
    QTest::newRow("report: wrong types")
        << QByteArray(R"({"jsonld": "x", "meta": {"og:title": "x"}, "title": 5, "url": []})")
        << none << none;
    // Only a meta entry that is an array of exactly two strings counts; the one-element,
    // number-valued, three-element and bare-string entries are skipped and the last pair still
    // applies.
    QTest::newRow("report: a pair of the wrong shape")
        << QByteArray(R"({"meta": [["og:title"], ["og:title", 5], ["og:title", "a", "b"],
                                   "og:title", ["og:title", "Kept"]]})")
        << SongTags{.title = u"Kept"_s} << none;
    // A truncated object, an HTML comment, an empty text, null and 42 give nothing, and reading
    // goes on to Open Graph for the title.
    QTest::newRow("invalid JSON-LD skipped, the rest read")
        << report({u"{\"@type\": \"MusicRecording\", \"name\": \"Broken\""_s,
                   u"<!-- {\"@type\": \"MusicRecording\"} -->"_s, u""_s, u"null"_s, u"42"_s},
                  {{u"og:title"_s, u"Open Graph"_s}})
        << SongTags{.title = u"Open Graph"_s} << none;
    // jsonld entries must be strings holding JSON; an object given directly is ignored, so the
    // title comes from the page title.
    QTest::newRow("report: JSON-LD text not a string")
        << QByteArray(R"({"jsonld": [{"@type": "MusicRecording", "name": "Object"}],
                          "title": "Title"})")
        << SongTags{.title = u"Title"_s} << none;
}

// Both tag sets come from one parse; the toString overloads above print them on a mismatch.
void TestPageMetadata::read() {
    QFETCH(QByteArray, report);
    QFETCH(SongTags, song);
    QFETCH(SongTags, album);

    const PageMetadata page = readPageMetadata(report);
    QCOMPARE(page.song, song);
    QCOMPARE(page.album, album);
}

// Each row gives a report and the full list of tracks, in order, that readPageMetadata must put in
// tracks.
void TestPageMetadata::tracks_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QList<PageTrack>>("tracks");

    QTest::newRow("ItemList of ListItems")
        << report({QString::fromUtf8(AlbumJsonLd)}, {}, {}, AlbumPage) << kindOfBlueTracks();
    // Positions count kept entries: One is 1, Two keeps its explicit 5, the empty recording and
    // the javascript address are skipped, so the bare address is 3rd and Four 4th. Four's data:
    // url is dropped and its #four @id does not become an address.
    QTest::newRow("recordings, their place for a position")
        << report({R"~({"@type": "MusicAlbum", "name": "A", "track": [
                       {"@type": "MusicRecording", "name": "One", "url": "/s/1"},
                       {"@type": "MusicRecording", "name": "Two", "position": 5},
                       {"@type": "MusicRecording"},
                       "https://music.example/s/3",
                       "javascript:alert(1)",
                       {"@type": "MusicRecording", "name": "Four",
                        "url": "data:,x", "@id": "#four"}]})~"},
                  {}, {}, AlbumPage)
        << QList<PageTrack>{{u"One"_s, {}, QUrl(u"https://music.example/s/1"_s), 1},
                            {u"Two"_s, {}, QUrl(), 5},
                            {{}, {}, QUrl(u"https://music.example/s/3"_s), 3},
                            {u"Four"_s, {}, QUrl(), 4}};
    // A single object instead of an array is accepted, under the key tracks as well as track.
    QTest::newRow("one track, and the older \"tracks\"")
        << report(R"({"@type": "MusicAlbum", "tracks": {"@type": "MusicRecording",
                      "name": "Only"}})")
        << QList<PageTrack>{{u"Only"_s, {}, QUrl(), 1}};
    // A MusicPlaylist's tracks are read when no album is present.
    QTest::newRow("a playlist's tracks")
        << report(R"({"@type": "MusicPlaylist", "name": "Mix", "track": [
                       {"@type": "MusicRecording", "name": "P1"}]})")
        << QList<PageTrack>{{u"P1"_s, {}, QUrl(), 1}};
    // The album's list is taken even though the playlist text comes first.
    QTest::newRow("an album's tracks over a playlist's")
        << report({R"({"@type": "MusicPlaylist", "track": [{"name": "P1"}]})",
                   R"({"@type": "MusicAlbum", "track": [{"name": "A1"}]})"})
        << QList<PageTrack>{{u"A1"_s, {}, QUrl(), 1}};
    // A second album's tracks are not appended.
    QTest::newRow("only the first album's")
        << report({R"({"@type": "MusicAlbum", "track": [{"name": "A1"}]})",
                   R"({"@type": "MusicAlbum", "track": [{"name": "B1"}]})"})
        << QList<PageTrack>{{u"A1"_s, {}, QUrl(), 1}};
    // A ListItem may carry name and url itself; the one whose item is a bare address and which has
    // no position gets its place, 2.
    QTest::newRow("a ListItem with its own name and url")
        << report(R"({"@type": "MusicAlbum", "track": {"@type": "ItemList",
                      "itemListElement": [{"@type": "ListItem", "position": 2,
                                           "name": "Named", "url": "/s/2"},
                                          {"@type": "ListItem", "item": "/s/9"}]}})")
        << QList<PageTrack>{{u"Named"_s, {}, QUrl(u"https://music.example/s/2"_s), 2},
                            {{}, {}, QUrl(u"https://music.example/s/9"_s), 2}};

    // Builds one JSON-LD album of 2,500 tracks T1 to T2500, with a comma before each entry after
    // the first.
    QString many = u"{\"@type\": \"MusicAlbum\", \"name\": \"Box\", \"track\": ["_s;
    QList<PageTrack> kept;
    for (int i = 1; i <= 2500; ++i) {
        many +=
            u"%1{\"name\": \"T%2\", \"url\": \"/s/%2\"}"_s.arg(i > 1 ? u","_s : QString()).arg(i);
        // Only the first PageTrackLimit entries are expected, each resolved on SongPage's host
        // because the row keeps the default url.
        if (i <= PageTrackLimit)
            kept.append({u"T%1"_s.arg(i), {}, QUrl(u"https://music.example/s/%1"_s.arg(i)), i});
    }
    many += u"]}"_s;
    QTest::newRow("2,500 tracks, 2,000 kept") << report(many) << kept;
}

void TestPageMetadata::tracks() {
    QFETCH(QByteArray, report);
    QFETCH(QList<PageTrack>, tracks);

    QCOMPARE(readPageMetadata(report).tracks, tracks);
}

// Hostile sizes and shapes: refused or skipped in bounded time, the rest still read.
void TestPageMetadata::limits() {
    // The song expected when only the recording text is read, without meta.
    const SongTags song{.title = u"Found"_s};
    // Open Graph pairs that show a skipped JSON-LD text leaves Open Graph in effect: the artist is
    // filled from here, while og:title loses to the JSON-LD name.
    const Meta meta{{u"og:title"_s, u"OG"_s}, {u"music:musician"_s, u"Artist"_s}};
    const SongTags withOg{.title = u"Found"_s, .artist = u"Artist"_s};

    // Megabytes: a JSON-LD text over its limit is skipped, one under it is read.
    const QString description = u"{\"@type\": \"MusicRecording\", \"name\": \"Found\", "
                                "\"description\": \"%1\"}"_s;
    // A 2 MiB description puts the first text over its limit; that text is skipped and the second
    // still supplies the song.
    QCOMPARE(readPageMetadata(report({description.arg(repeated(u"x"_s, 2 * 1024 * 1024)),
                                      recording(u"Found"_s)}))
                 .song,
             song);
    // 900 × 1024 = 921,600 one-byte characters are read. The é case that follows has 614,400
    // characters but 1,228,800 UTF-8 bytes and is skipped, so the limit counts UTF-8 bytes.
    QCOMPARE(readPageMetadata(report(description.arg(repeated(u"x"_s, 900 * 1024)))).song, song);
    // A text just over the limit only in UTF-8.
    QCOMPARE(readPageMetadata(report(description.arg(repeated(u"é"_s, 600 * 1024)))).song,
             SongTags());
    // A report over its limit is refused whole.
    const QByteArray huge = report({recording(u"Found"_s), repeated(u"y"_s, 4 * 1024 * 1024)});
    // Checked first so the next comparison shows refusal by size: the 4 MiB padding text pushes
    // the report past PageReportLimit, and even the valid recording before it is not read.
    QVERIFY(huge.size() > PageReportLimit);
    QCOMPARE(readPageMetadata(huge), PageMetadata());
    // The same recording in a report under the limit, with meta, gives the title from JSON-LD and
    // the artist from Open Graph; later checks expect withOg whenever only one bad text is
    // skipped.
    QCOMPARE(readPageMetadata(report({recording(u"Found"_s)}, meta)).song, withOg);
    // A report whose shape is far from what the script writes.
    QCOMPARE(readPageMetadata("{\"title\": \"x\", \"meta\": " + QByteArray(5000, '[') +
                              QByteArray(5000, ']') + "}"),
             PageMetadata());
    // 5,000 meta pairs, each well-formed, are also enough for the whole report to be refused,
    // title included.
    QByteArray manyPairs = R"({"title": "x", "meta": [)";
    for (int i = 0; i < 5000; ++i)
        manyPairs += R"(["og:a", ""],)";
    manyPairs += "[]]}";
    QCOMPARE(readPageMetadata(manyPairs), PageMetadata());

    // Nesting: 10,000 deep, alone or around the song, is skipped; the other texts and Open
    // Graph still count.
    const QString deep = repeated(u"["_s, 10'000) + repeated(u"]"_s, 10'000);
    // A 10,000-deep array given as its own text is skipped; the next text and Open Graph still
    // give withOg.
    QCOMPARE(readPageMetadata(report({deep, recording(u"Found"_s)}, meta)).song, withOg);
    // Unclosed brackets are skipped the same way.
    QCOMPARE(readPageMetadata(report({repeated(u"["_s, 10'000), recording(u"Found"_s)})).song,
             song);
    // Objects nest like arrays: 10,000 levels of {"a": end in 1 and then close.
    const QString deepObjects = repeated(u"{\"a\":"_s, 10'000) + u"1"_s + repeated(u"}"_s, 10'000);
    QCOMPARE(readPageMetadata(report({deepObjects, recording(u"Found"_s)})).song, song);
    // Here the recording shares its text with the deep array, so the whole text is dropped and
    // both title and artist come from Open Graph.
    QCOMPARE(readPageMetadata(
                 report({u"[%1, %2%3]"_s.arg(recording(u"Found"_s), repeated(u"["_s, 10'000),
                                             repeated(u"]"_s, 10'000))},
                        meta))
                 .song,
             (SongTags{.title = u"OG"_s, .artist = u"Artist"_s}));
    // Up to PageJsonDepthLimit levels are read.
    const auto nested = [](int levels) {
        // levels − 1 brackets around the recording put its object at depth levels, so
        // nested(PageJsonDepthLimit) sits exactly at the limit.
        return repeated(u"["_s, levels - 1) + recording(u"Found"_s) + repeated(u"]"_s, levels - 1);
    };
    QCOMPARE(readPageMetadata(report(nested(PageJsonDepthLimit))).song, song);
    QCOMPARE(readPageMetadata(report(nested(PageJsonDepthLimit + 1))).song, SongTags());
    // Brackets in strings are no nesting.
    QCOMPARE(readPageMetadata(report(u"{\"@type\": \"MusicRecording\", \"name\": \"Found\", "
                                     "\"text\": \"%1\\\"\"}"_s.arg(repeated(u"[{"_s, 20'000))))
                 .song,
             song);

    // Objects looked at: the walk stops after PageJsonVisitLimit of them.
    const auto behind = [](int objects) {
        // An array of that many empty objects followed by the recording. At PageJsonVisitLimit − 2
        // the recording is within the limit whether or not the outer array is counted; at
        // PageJsonVisitLimit it lies past it.
        return u"[%1%2]"_s.arg(repeated(u"{}, "_s, objects), recording(u"Found"_s));
    };
    QCOMPARE(readPageMetadata(report(behind(PageJsonVisitLimit - 2))).song, song);
    QCOMPARE(readPageMetadata(report(behind(PageJsonVisitLimit))).song, SongTags());
    // More objects than a text may hold at all.
    QCOMPARE(readPageMetadata(report(behind(PageJsonContainerLimit))).song, SongTags());

    // Many JSON-LD texts: those past PageJsonLdTextLimit are not read.
    QStringList texts(PageJsonLdTextLimit, u"{}"_s);
    // texts holds PageJsonLdTextLimit entries, so the appended recording is one past the limit and
    // is not read; after removeLast it is the last text allowed.
    QCOMPARE(readPageMetadata(report(texts + QStringList{recording(u"Found"_s)})).song, SongTags());
    texts.removeLast();
    QCOMPARE(readPageMetadata(report(texts + QStringList{recording(u"Found"_s)})).song, song);

    // Megabytes of names, artists and track entries: each kept short.
    QString artists = u"{\"@type\": \"MusicRecording\", \"name\": \"%1\", \"byArtist\": ["_s.arg(
        repeated(u"n "_s, 200'000));
    // 20,000 artist objects follow a 400,000-character name: the name is cut to PageTextLimit, and
    // the artist list stops long before the array's end.
    for (int i = 0; i < 20'000; ++i)
        artists += u"{\"name\": \"Artist %1\"},"_s.arg(i);
    artists += u"\"last\"]}"_s;
    const PageMetadata many = readPageMetadata(report(artists));
    QCOMPARE(many.song.title.size(), PageTextLimit - 1); // "n n n … n", ending on a letter
    QVERIFY(many.song.artist.startsWith(u"Artist 0, Artist 1, "_s));
    QVERIFY(many.song.artist.size() <= PageTextLimit);
    // Artists are taken from the start of the array and stop before Artist 16, far short of the
    // 20,000 entries.
    QVERIFY(!many.song.artist.contains(u"Artist 16"_s));
}

// Rows of raw text and what cleanPageText must make of it; cleanText also feeds the result back
// in.
void TestPageMetadata::cleanText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");

    QTest::newRow("plain") << u"Blue Train"_s << u"Blue Train"_s;
    // Tab, CR, LF, NBSP and the ideographic space fold into single ASCII spaces and the ends are
    // trimmed.
    QTest::newRow("white space folded") << u" \t a \r\n\u00a0 b \u3000"_s << u"a b"_s;
    // C0 controls, DEL and C1 controls vanish without leaving a space.
    QTest::newRow("C0, DEL and C1") << u"\u0001a\u001fb\u007fc\u0080d\u009f"_s << u"abcd"_s;
    // Embedding, override, isolate and mark characters, including the Arabic letter mark U+061C,
    // are all removed.
    QTest::newRow("bidi controls")
        << u"\u202aa\u202bb\u202cc\u202dd\u202ee\u2066f\u2067g\u2068h\u2069i\u200ej\u200fk\u061c"_s
        << u"abcdefghijk"_s;
    // Zero-width space, the joiners, word joiner, BOM and soft hyphen are removed.
    QTest::newRow("zero-width and invisible")
        << u"a\u200bb\u200cc\u200dd\u2060e\ufeff\u00adf"_s << u"abcdef"_s;
    // Plane-14 tag characters, stored as surrogate pairs, are removed whole.
    QTest::newRow("tags") << u"a\U000E0041\U000E007Fb"_s << u"ab"_s;
    // Removing the NUL leaves two spaces, which still fold into one.
    QTest::newRow("a control between spaces") << u"a \u0000 b"_s << u"a b"_s;
    // Unpaired high and low surrogates are dropped, including one at the very end.
    QTest::newRow("lone surrogates")
        << QString(u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00)) << u"ab"_s;
    // The noncharacter U+FFFF is removed.
    QTest::newRow("noncharacter") << u"a\uffffb"_s << u"ab"_s;
    // An emoji with a skin-tone modifier, two surrogate pairs, is kept intact.
    QTest::newRow("emoji kept") << u"👍🏽 ok"_s << u"👍🏽 ok"_s;
    // Private-use characters are kept.
    QTest::newRow("private use kept") << u"a\ue000"_s << u"a\ue000"_s;
    // 600 characters are cut; the expected text is 85 × 3 + 1 = 256 characters long and ends on a
    // letter.
    QTest::newRow("cut") << repeated(u"ab "_s, 200) << repeated(u"ab "_s, 85) + u"a"_s;
}

void TestPageMetadata::cleanText() {
    QFETCH(QString, text);
    QFETCH(QString, clean);

    QCOMPARE(cleanPageText(text), clean);
    // Cleaning the cleaned text again must leave it unchanged, for every row.
    QCOMPARE(cleanPageText(clean), clean);
}

// A song page: the song's own fields first, the album's for the rest.
void TestPageMetadata::songPage() {
    // A song text and an album text read together; the song has only a title, a position and an
    // image.
    const PageMetadata page =
        readPageMetadata(report({R"({"@type": "MusicRecording", "name": "So What", "position": 1,
                    "image": "https://img.example/song.jpg"})",
                                 QString::fromUtf8(AlbumJsonLd)}));
    // songTagsFor with only the page fills artist, album, album artist and year 1959 from the
    // album, while the song's own image wins over the album cover.
    QCOMPARE(songTagsFor(page),
             (SongTags{u"So What"_s, u"Miles Davis"_s, u"Kind of Blue"_s, u"Miles Davis"_s, 1, 1959,
                       cover("https://img.example/song.jpg")}));

    const PageMetadata alone = readPageMetadata(
        report({}, {{u"og:title"_s, u"Title"_s}, {u"music:musician"_s, u"Artist"_s}}));
    // Without JSON-LD the Open Graph song passes through unchanged, and an empty page gives empty
    // tags.
    QCOMPARE(songTagsFor(alone), (SongTags{.title = u"Title"_s, .artist = u"Artist"_s}));
    QCOMPARE(songTagsFor(PageMetadata()), SongTags());
}

// Rows pick one track of an album page by an address and a title and give the full tags
// songTagsFor must build.
void TestPageMetadata::albumSong_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QString>("title");
    QTest::addColumn<SongTags>("tags");

    const QByteArray album = report({QString::fromUtf8(AlbumJsonLd)}, {}, {}, AlbumPage);
    // Starts from the album tags and sets the three song fields that come from the matched track.
    const auto kob = [](const QString &title, const QString &artist, int track) {
        SongTags tags = KindOfBlue;
        tags.title = title;
        tags.artist = artist;
        tags.track = track;
        return tags;
    };
    const SongTags blue = kob(u"Blue in Green"_s, u"Miles Davis, Bill Evans"_s, 3);
    QTest::newRow("by address") << album << QUrl(u"https://music.example/song/11"_s) << QString()
                                << kob(u"So What"_s, u"Miles Davis"_s, 1);
    // Scheme, host case, trailing slash, query and fragment are all ignored, and the matching
    // address outranks the title So What, which names another track.
    QTest::newRow("by address, query, fragment and slash aside")
        << album << QUrl(u"http://MUSIC.example/song/12/#top"_s) << u"So What"_s
        << kob(u"Freddie Freeloader"_s, u"Miles Davis"_s, 2);
    // The third track is matched through its @id, with the query ignored.
    QTest::newRow("by @id address")
        << album << QUrl(u"https://music.example/song/13?id=13"_s) << QString() << blue;
    // No address matches, so the title decides; the comparison ignores case and surrounding
    // spaces.
    QTest::newRow("by title") << album << QUrl(u"https://music.example/song/99"_s)
                              << u" blue IN green "_s << blue;
    // With no match the album tags still apply: the artist falls back to the album artist, while
    // title and track stay empty.
    QTest::newRow("neither") << album << QUrl(u"https://music.example/song/99"_s) << u"Other"_s
                             << kob({}, u"Miles Davis"_s, 0);
    // The same path on another host is no match.
    QTest::newRow("another host") << album << QUrl(u"https://other.example/song/11"_s) << QString()
                                  << kob({}, u"Miles Davis"_s, 0);
    // The playlist entry is matched and gives its title, but its place in the list is not used as
    // a track number, and there are no album tags.
    QTest::newRow("a playlist's place is no track number")
        << report(R"({"@type": "MusicPlaylist", "track": [{"name": "P1", "url": "/p/1"}]})")
        << QUrl(u"https://music.example/p/1"_s) << QString() << SongTags{.title = u"P1"_s};
    // With no tracks and no song the result is empty, even though an address and a title are
    // given.
    QTest::newRow("no tracks") << report(QStringList()) << QUrl(u"https://music.example/song/11"_s)
                               << u"So What"_s << SongTags();
}

void TestPageMetadata::albumSong() {
    QFETCH(QByteArray, report);
    QFETCH(QUrl, address);
    QFETCH(QString, title);
    QFETCH(SongTags, tags);

    QCOMPARE(songTagsFor(readPageMetadata(report), address, title), tags);
}

// Rows give a report and the song length in milliseconds that readPageMetadata must set.
void TestPageMetadata::songLength_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("ms");

    // PT4M5S is 4 × 60 + 5 = 245 seconds, or 245,000 ms.
    QTest::newRow("recording") << report(R"({"@type": "MusicRecording", "name": "A",
                                              "duration": "PT4M5S"})")
                               << 245'000;
    QTest::newRow("as a value object")
        << report(R"({"@type": "MusicRecording", "duration": {"@value": "PT30S"}})") << 30'000;
    // Open Graph music:duration is in whole seconds: 245 gives 245,000 ms.
    QTest::newRow("Open Graph") << report({}, {{u"og:type"_s, u"music.song"_s},
                                               {u"music:duration"_s, u"245"_s}})
                                << 245'000;
    // The JSON-LD 245 s is kept over the Open Graph 30 s.
    QTest::newRow("JSON-LD over Open Graph")
        << report({R"({"@type": "MusicRecording", "duration": "PT4M5S"})"},
                  {{u"music:duration"_s, u"30"_s}})
        << 245'000;
    // "4:05" is not an ISO 8601 duration, so it is skipped and the Open Graph value is used
    // instead.
    QTest::newRow("malformed JSON-LD, Open Graph then")
        << report({R"({"@type": "MusicRecording", "duration": "4:05"})"},
                  {{u"music:duration"_s, u"245"_s}})
        << 245'000;
    // A bare JSON number is not read as seconds.
    QTest::newRow("a number is no ISO duration")
        << report(R"({"@type": "MusicRecording", "duration": 245})") << 0;
    // A length stated for an album, in JSON-LD or Open Graph, gives no song length.
    QTest::newRow("an album's length is no song's")
        << report({R"({"@type": "MusicAlbum", "name": "A", "duration": "PT40M"})"},
                  {{u"og:type"_s, u"music.album"_s}, {u"music:duration"_s, u"2400"_s}})
        << 0;
    // A recording inside an album's track list is not the page's song.
    QTest::newRow("a track's length is no song page's")
        << report(R"({"@type": "MusicAlbum", "track": [{"@type": "MusicRecording",
                      "duration": "PT4M"}]})")
        << 0;
    // A negative ISO duration and an out-of-range Open Graph number both give 0.
    QTest::newRow("hostile") << report({R"({"@type": "MusicRecording", "duration": "-PT4M"})"},
                                       {{u"music:duration"_s, u"1e308"_s}})
                             << 0;
}

void TestPageMetadata::songLength() {
    QFETCH(QByteArray, report);
    QFETCH(int, ms);

    QCOMPARE(readPageMetadata(report).songLengthMs, ms);
}

// Discs as ItemLists of their own (numbered by position or place) or by each track's
// discNumber; tracks numbered within their disc.
void TestPageMetadata::discs() {
    // A box whose track array mixes disc lists with loose recordings.
    const PageMetadata page = readPageMetadata(report(R"~({"@type": "MusicAlbum", "name": "Box",
        "track": [
          {"@type": "ItemList", "position": 1, "itemListElement": [
            {"@type": "ListItem", "position": 1, "item": {"name": "A1", "duration": "PT3M"}},
            {"@type": "MusicRecording", "name": "A2", "duration": "PT1H"}]},
          {"@type": "ItemList", "itemListElement": [{"name": "B1", "duration": "soon"}]},
          {"@type": "ItemList", "position": 7, "itemListElement": []},
          {"name": "C1", "discNumber": 3},
          {"@type": "ListItem", "discNumber": "4", "item": {"name": "D1"}},
          {"name": "loose"}]})~"));
    // A1 gets 180,000 ms from PT3M and A2 3,600,000 from PT1H, both on disc 1. B1 is on disc 2,
    // its list's place, and "soon" gives no length. The empty list at position 7 adds nothing. C1
    // and D1 take discs 3 and 4 from discNumber as a number or a string; loose has disc 0. C1, D1
    // and loose are numbered 4, 5 and 6, their places in the track array.
    const QList<PageTrack> tracks{
        {u"A1"_s, {}, {}, 1, 180'000, 1}, {u"A2"_s, {}, {}, 2, 3'600'000, 1},
        {u"B1"_s, {}, {}, 1, 0, 2},       {u"C1"_s, {}, {}, 4, 0, 3},
        {u"D1"_s, {}, {}, 5, 0, 4},       {u"loose"_s, {}, {}, 6, 0, 0}};
    QCOMPARE(page.tracks, tracks);
}

// Rows give a report, an optional address and title, and the expected SongOnPage.
void TestPageMetadata::onPage_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<QString>("title");
    QTest::addColumn<SongOnPage>("onPage");

    // Two disc lists: the first holds A1 and A2 with an explicit position 12, the second holds B1.
    const QByteArray album = report({R"~({"@type": "MusicAlbum", "name": "Box", "track": [
          {"@type": "ItemList", "itemListElement": [
            {"name": "A1", "url": "/s/1", "duration": "PT4M5S"},
            {"name": "A2", "url": "/s/2", "position": 12}]},
          {"@type": "ItemList", "itemListElement": [
            {"name": "B1", "url": "/s/3", "duration": "PT30S"}]}]})~"},
                                    {}, {}, AlbumPage);
    // On a song page the length comes from the recording and the other values are 0.
    QTest::newRow("song page") << report(R"({"@type": "MusicRecording", "duration": "PT4M5S"})")
                               << QUrl() << QString() << SongOnPage{245'000, 0, 0};
    // A1 is matched by address: 245,000 ms, disc 1, then 12 from A2's position, the highest on
    // that disc, not the two entries listed, and 2 discs.
    QTest::newRow("by address") << album << QUrl(u"https://music.example/s/1"_s) << QString()
                                << SongOnPage{245'000, 1, 12, 2};
    // Title matching ignores case: B1 gives 30,000 ms, disc 2, one track on that disc and 2 discs.
    QTest::newRow("by title, the other disc")
        << album << QUrl() << u"b1"_s << SongOnPage{30'000, 2, 1, 2};
    // An unmatched address and title give a default SongOnPage.
    QTest::newRow("not listed") << album << QUrl(u"https://music.example/s/9"_s) << u"X"_s
                                << SongOnPage();
    // The playlist entry keeps its length, 120,000 ms from PT2M, but its discNumber 2 and its
    // count are not reported.
    QTest::newRow("a playlist has no discs or totals")
        << report(R"({"@type": "MusicPlaylist", "track": [{"name": "P1", "url": "/p/1",
                      "duration": "PT2M", "discNumber": 2}]})")
        << QUrl(u"https://music.example/p/1"_s) << QString() << SongOnPage{120'000, 0, 0};
    // 99 entries named T and one named Last: Last is found by title and has no length or disc, and
    // the count is 100.
    QTest::newRow("a 100-track album")
        << report(u"{\"@type\": \"MusicAlbum\", \"name\": \"Box\", \"track\": [%1]}"_s.arg(
               u"{\"name\": \"T\"},"_s.repeated(99) + u"{\"name\": \"Last\"}"_s))
        << QUrl() << u"Last"_s << SongOnPage{0, 0, 100};
    // Other songs' discs say nothing of how many discs this one's album has.
    QTest::newRow("a song of no disc has no disc total")
        << report(R"({"@type": "MusicAlbum", "name": "Box", "track": [
                      {"name": "C1", "discNumber": 3}, {"name": "Loose"}]})")
        << QUrl() << u"Loose"_s << SongOnPage{0, 0, 2, 0};
}

void TestPageMetadata::onPage() {
    QFETCH(QByteArray, report);
    QFETCH(QUrl, address);
    QFETCH(QString, title);
    QFETCH(SongOnPage, onPage);

    const PageMetadata page = readPageMetadata(report);
    // With both empty the one-argument overload is used, as for a song page; otherwise the track
    // is looked up by address and title.
    QCOMPARE(address.isEmpty() && title.isEmpty() ? songOnPage(page)
                                                  : songOnPage(page, address, title),
             onPage);
}

QTEST_GUILESS_MAIN(TestPageMetadata)
#include "tst_pagemetadata.moc"
