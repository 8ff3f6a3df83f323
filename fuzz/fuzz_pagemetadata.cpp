// SPDX-License-Identifier: GPL-3.0-or-later
#include "page/pagemetadata.h"
#include "page/pagelength.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/visibletext.h"
#include "lyrics/lyricstext.h"
#include "page/pagemetadata.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

using namespace quavrel;
using quavrel::fuzz::checkVisibleText;

namespace {

bool schemeCharacter(QChar c, bool first) {
    const char16_t u = c.unicode();
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    return letter || (!first && ((u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.'));
}

// A clean text: short, plain, single spaces inside only, and no address.
void checkText(const QString &text) {
    FUZZ_CHECK(text.size() <= PageTextLimit);
    FUZZ_CHECK(!text.startsWith(u' ') && !text.endsWith(u' ') && !text.contains(u"  "));
    checkVisibleText(text, false);
    FUZZ_CHECK(cleanPageText(text) == text);
}

// A name is a clean text that does not start as an address.
void checkName(const QString &name) {
    checkText(name);
    FUZZ_CHECK(!name.startsWith(u"//"));
    const qsizetype separator = name.indexOf(u"://");
    if (separator > 0) {
        bool scheme = true;
        for (qsizetype i = 0; i < separator; ++i)
            scheme = scheme && schemeCharacter(name.at(i), i == 0);
        FUZZ_CHECK(!scheme);
    }
}

void checkAddress(const QUrl &address) {
    if (address.isEmpty())
        return;
    FUZZ_CHECK(address.isValid());
    FUZZ_CHECK(address.scheme() == u"http" || address.scheme() == u"https");
    FUZZ_CHECK(!address.host().isEmpty());
    for (const char c : address.toEncoded())
        FUZZ_CHECK(c > 0x20 && c < 0x7F);
}

void checkTags(const SongTags &tags) {
    checkName(tags.title);
    checkName(tags.artist);
    checkName(tags.album);
    checkName(tags.albumArtist);
    FUZZ_CHECK(tags.track >= 0 && tags.track <= PageTrackNumberMax);
    FUZZ_CHECK(tags.year == 0 || (tags.year >= PageYearMin && tags.year <= PageYearMax));
    checkAddress(tags.coverAddress);
}

// Lyrics come clean and bounded, with an original whenever there are any.
void checkLyrics(const SongLyrics &lyrics) {
    FUZZ_CHECK(!lyrics.isEmpty() || lyrics.translations.isEmpty());
    FUZZ_CHECK(lyrics.original.text.toUtf8().size() <= LyricsByteLimit);
    FUZZ_CHECK(cleanLyricsText(lyrics.original.text) == lyrics.original.text);
    for (const LyricsText &text : lyrics.translations) {
        FUZZ_CHECK(!text.text.isEmpty() && text.text.toUtf8().size() <= LyricsByteLimit);
        FUZZ_CHECK(cleanLyricsText(text.text) == text.text);
        FUZZ_CHECK(text.language.size() <= 35);
    }
}

void checkLength(int ms) {
    FUZZ_CHECK(ms >= 0 && ms <= PageLengthMaxMs);
}

void checkOnPage(const PageMetadata &page, const SongOnPage &onPage) {
    checkLength(onPage.lengthMs);
    FUZZ_CHECK(onPage.disc >= 0 && onPage.disc <= PageTrackNumberMax);
    FUZZ_CHECK(onPage.trackTotal >= 0 && onPage.trackTotal <= PageTrackNumberMax);
    FUZZ_CHECK(onPage.trackTotal > 0 || onPage.disc == 0 || page.album.album.isEmpty());
    FUZZ_CHECK(onPage.discTotal >= onPage.disc && onPage.discTotal <= PageTrackNumberMax);
    FUZZ_CHECK(onPage.discTotal == 0 || onPage.disc > 0);
}

// A length read is one the text can say: within bounds, and from a short text only.
void checkLengthText(QStringView text) {
    const int iso = isoDurationMs(text);
    const int seconds = secondsTextMs(text);
    checkLength(iso);
    checkLength(seconds);
    if (text.trimmed().size() > PageLengthTextLimit)
        FUZZ_CHECK(iso == 0 && seconds == 0);
    // No text is both: one starts with "P", the other with a digit.
    FUZZ_CHECK(iso == 0 || seconds == 0);
}

void checkPage(const PageMetadata &page) {
    checkLyrics(page.lyrics);
    checkTags(page.song);
    checkLength(page.songLengthMs);
    checkOnPage(page, songOnPage(page));
    checkTags(page.album);
    // The album holds album fields only.
    FUZZ_CHECK(page.album.title.isEmpty() && page.album.artist.isEmpty() && page.album.track == 0);
    FUZZ_CHECK(page.tracks.size() <= PageTrackLimit);
    for (const PageTrack &track : page.tracks) {
        checkName(track.title);
        checkName(track.artist);
        checkAddress(track.address);
        checkLength(track.lengthMs);
        FUZZ_CHECK(track.disc >= 0 && track.disc <= PageTrackNumberMax);
        FUZZ_CHECK(!track.title.isEmpty() || !track.address.isEmpty());
        FUZZ_CHECK(track.position >= 1 && track.position <= PageTrackNumberMax);
    }

    checkTags(songTagsFor(page));
    if (!page.tracks.isEmpty()) {
        const PageTrack &first = page.tracks.first();
        const SongTags tags = songTagsFor(page, first.address, first.title);
        checkTags(tags);
        // The first track is found by its own address or title.
        FUZZ_CHECK(tags.title == first.title);
        const SongOnPage onPage = songOnPage(page, first.address, first.title);
        checkOnPage(page, onPage);
        FUZZ_CHECK(onPage.lengthMs == first.lengthMs);
    }
}

QString utf16(const std::uint8_t *data, std::size_t size) {
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    return text;
}

// `text` as a JSON string: broken UTF-8 made U+FFFD first, as a page's script could not
// write it otherwise. Written by hand: QJsonDocument would cost more than the code it feeds.
void appendJsonString(QByteArray &json, QByteArrayView text) {
    const QByteArray utf8 = QString::fromUtf8(text).toUtf8();
    json += '"';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c != '"' && c != '\\' && c >= 0x20)
            continue;
        json += QByteArrayView(utf8).sliced(plain, i - plain);
        if (c >= 0x20) {
            json += '\\';
            json += char(c);
        } else {
            static constexpr char Hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 0xF]};
            json += QByteArrayView(escaped, 6);
        }
        plain = i + 1;
    }
    json += QByteArrayView(utf8).sliced(plain);
    json += '"';
}

// Texts separated by zero bytes: a JSON-LD text, the title, the page's address, then Open
// Graph keys and values in turn.
QByteArray reportOf(const QByteArray &rest) {
    const QList<QByteArray> parts = rest.split('\0');
    const auto part = [&parts](qsizetype i) {
        return i < parts.size() ? QByteArrayView(parts.at(i)) : QByteArrayView();
    };
    QByteArray json;
    json.reserve(rest.size() * 2 + 64);
    json += "{\"jsonld\":[";
    appendJsonString(json, part(0));
    json += "],\"title\":";
    appendJsonString(json, part(1));
    json += ",\"url\":";
    appendJsonString(json, part(2));
    json += ",\"meta\":[";
    for (qsizetype i = 3; i + 1 < parts.size(); i += 2) {
        json += i == 3 ? "[" : ",[";
        appendJsonString(json, part(i));
        json += ',';
        appendJsonString(json, part(i + 1));
        json += ']';
    }
    json += "]}";
    return json;
}

// One JSON-LD text in the report of an album page.
QByteArray jsonLdReport(const QByteArray &jsonLd) {
    QByteArray json;
    json.reserve(jsonLd.size() * 2 + 64);
    json += "{\"url\":\"https://music.example/album/3\",\"jsonld\":[";
    appendJsonString(json, jsonLd);
    json += "]}";
    return json;
}

} // namespace

// Byte 0 picks how the rest is read: 0 the report itself, as a page's script hands it over;
// 1 one JSON-LD text inside a well-formed report of an album page, so the JSON-LD reader is
// reached without the fuzzer having to learn to escape a JSON string; 2 texts separated by
// zero bytes (see reportOf) for the Open Graph and address rules; 3 UTF-16 code units for
// cleanPageText alone, lone surrogates and all; 4 a length as a page writes it (UTF-8).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 5) {
    case 0:
        checkPage(readPageMetadata(rest));
        break;
    case 1:
        checkPage(readPageMetadata(jsonLdReport(rest)));
        break;
    case 2:
        checkPage(readPageMetadata(reportOf(rest)));
        break;
    case 3:
        checkText(cleanPageText(utf16(data + 1, size - 1)));
        break;
    case 4:
        checkLengthText(QString::fromUtf8(rest));
        break;
    }
    return 0;
}
