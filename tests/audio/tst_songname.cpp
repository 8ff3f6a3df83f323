// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/songname.h"

#include <QTest>

// Registers SongNameFields with Qt's meta-type system, which QTest::addColumn<SongNameFields> and
// QFETCH need before a row can carry the struct.
Q_DECLARE_METATYPE(quavrel::SongNameFields)

using namespace quavrel;

namespace {

// Builds one row's fields. Each defaulted argument stays empty, or 0 for the track, and the rows
// read that as "unknown". trackTotal and disc are left as the struct sets them, so only the
// ofAlbum rows give them values.
SongNameFields song(const QString &artist, const QString &title, const QString &album = {},
                    const QString &albumArtist = {}, int track = 0, const QString &quality = {},
                    const QString &id = {}) {
    SongNameFields fields;
    fields.artist = artist;
    fields.title = title;
    fields.album = album;
    fields.albumArtist = albumArtist;
    fields.track = track;
    fields.quality = quality;
    fields.id = id;
    return fields;
}

// Builds a string from a null-terminated UTF-32 literal, so rows can hold characters beyond the
// BMP, which take two UTF-16 units each.
QString ucs4(const char32_t *text) {
    return QString::fromUcs4(text);
}

// What every name made must be, whatever the row: one plain name that fits.
void checkOneName(const QString &name) {
    // An empty result means "no name made", so there is nothing to check and the row's QCOMPARE
    // has already said whether empty was expected.
    if (name.isEmpty())
        return;
    // The limit is counted in UTF-8 bytes, not QChars. A three-byte CJK character therefore uses
    // three of the 200.
    QVERIFY2(name.toUtf8().size() <= 200, qPrintable(name));
    // A round trip through UTF-8 changes any string holding a lone surrogate. This check thus
    // proves that no half of a surrogate pair was left behind, whether by a cut or in the input.
    QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
    QVERIFY2(!name.startsWith(u'.') && !name.startsWith(u' '), qPrintable(name));
    QVERIFY2(!name.endsWith(u'.') && !name.endsWith(u' '), qPrintable(name));
    QVERIFY2(!name.contains(QStringLiteral("..")), qPrintable(name));
    QVERIFY2(!name.contains(QStringLiteral("  ")), qPrintable(name));
    // Each of these nine characters must be gone. The rows below expect them turned into their
    // full-width forms, not dropped.
    for (const QChar ch : QStringView(u"\\/:*?\"<>|"))
        QVERIFY2(!name.contains(ch), qPrintable(name));
}

} // namespace

// A Qt Test class in which each *_data slot fills a table and its twin slot runs once per row.
// Every slot here calls one library function directly.
class TestSongName : public QObject {
    Q_OBJECT

private slots:
    void defaultTemplate();
    void songFileName_data();
    void songFileName();
    void albumFolderName_data();
    void albumFolderName();
    void templateRefusal_data();
    void templateRefusal();
};

void TestSongName::defaultTemplate() {
    // The default template names a song by artist and title alone, so a default name needs both of
    // those fields to be known.
    QCOMPARE(defaultSongNameTemplate(), QStringLiteral("{artist} - {title}"));
}

// One row per case, each giving a template, the song's fields and an extension. An empty expected
// name means the function refuses, so the caller keeps the server's name.
void TestSongName::songFileName_data() {
    QTest::addColumn<QString>("templ");
    QTest::addColumn<SongNameFields>("fields");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    const QString byDefault = defaultSongNameTemplate();
    // Every field is known here. Track 7 with no total renders as "07", as the first rows below
    // show.
    const SongNameFields all =
        song("Artist", "Title", "Album", "Album Artist", 7, QStringLiteral("无损"), "12345");

    // The template.
    QTest::newRow("default template") << byDefault << all << ".flac"
                                      << "Artist - Title.flac";
    QTest::newRow("chinese") << byDefault
                             << song(QStringLiteral("邓丽君"), QStringLiteral("月亮代表我的心"))
                             << ".mp3" << QStringLiteral("邓丽君 - 月亮代表我的心.mp3");
    QTest::newRow("every field")
        << "{track}. {artist} - {title} [{album}] ({albumartist}) {quality} {id}" << all << ".mp3"
        << QStringLiteral("07. Artist - Title [Album] (Album Artist) 无损 12345.mp3");
    QTest::newRow("a field twice") << "{title} {title}" << all << ".mp3"
                                   << "Title Title.mp3";
    QTest::newRow("names in any case") << "{ARTIST} - {Title} {AlbumArtist}" << all << ".mp3"
                                       << "Artist - Title Album Artist.mp3";
    QTest::newRow("no field at all") << "Song" << all << ".mp3"
                                     << "Song.mp3";
    // An empty template gives no name, and so does the next row's, whose dots and blanks are all
    // trimmed away.
    QTest::newRow("empty template") << "" << all << ".mp3"
                                    << "";
    QTest::newRow("template of dots") << " ... " << all << ".mp3"
                                      << "";

    // The track.
    QTest::newRow("track padded") << "{track} {title}" << song("A", "Title", {}, {}, 7) << ".mp3"
                                  << "07 Title.mp3";
    QTest::newRow("track of two digits")
        << "{track} {title}" << song("A", "Title", {}, {}, 12) << ".mp3"
        << "12 Title.mp3";
    QTest::newRow("track of three digits")
        << "{track} {title}" << song("A", "Title", {}, {}, 123) << ".mp3"
        << "123 Title.mp3";
    // A track of 0 counts as unknown, and so does a negative one. A template that uses {track}
    // then yields no name at all, not a name with a gap.
    QTest::newRow("track unknown") << "{track} {title}" << song("A", "Title") << ".mp3"
                                   << "";
    QTest::newRow("track negative") << "{track} {title}" << song("A", "Title", {}, {}, -3) << ".mp3"
                                    << "";
    // Padded to the album's width, so that names sort in its order.
    const auto ofAlbum = [](int track, int total, int disc = 0) {
        // The disc defaults to 0, which the rows below treat as unknown, just like a 0 total.
        SongNameFields fields = song("A", "Title", {}, {}, track);
        fields.trackTotal = total;
        fields.disc = disc;
        return fields;
    };
    // The track is padded to the digit count of the total, but never below two. A total of 12 pads
    // 3 to "03", 100 pads 7 to "007", and 1200 pads 100 to "0100". A track wider than its total,
    // such as 123 of 12, keeps all its digits.
    QTest::newRow("track of 12") << "{track} {title}" << ofAlbum(3, 12) << ".mp3"
                                 << "03 Title.mp3";
    QTest::newRow("track of 9, still two digits") << "{track} {title}" << ofAlbum(3, 9) << ".mp3"
                                                  << "03 Title.mp3";
    QTest::newRow("track of 100") << "{track} {title}" << ofAlbum(7, 100) << ".mp3"
                                  << "007 Title.mp3";
    QTest::newRow("track of 1,200") << "{track} {title}" << ofAlbum(100, 1200) << ".mp3"
                                    << "0100 Title.mp3";
    QTest::newRow("track past a smaller total") << "{track} {title}" << ofAlbum(123, 12) << ".mp3"
                                                << "123 Title.mp3";
    QTest::newRow("total and disc")
        << "{disc}-{track} of {tracktotal} {title}" << ofAlbum(3, 12, 2) << ".flac"
        << "2-03 of 12 Title.flac";
    QTest::newRow("{Disc} in any case") << "{DISC}.{Track} {title}" << ofAlbum(3, 12, 1) << ".flac"
                                        << "1.03 Title.flac";
    // A template asks for every field it names. Disc 0 or total 0 then gives no name, while a
    // total used without {track} needs no track.
    QTest::newRow("disc unknown") << "{disc}-{track} {title}" << ofAlbum(3, 12) << ".flac"
                                  << "";
    QTest::newRow("total unknown") << "{track} of {tracktotal} {title}" << ofAlbum(3, 0) << ".flac"
                                   << "";
    QTest::newRow("total without a track") << "{tracktotal} {title}" << ofAlbum(0, 12) << ".flac"
                                           << "12 Title.flac";

    // Unknown fields: no name, so that the caller keeps the server's.
    QTest::newRow("title unknown") << byDefault << song("Artist", "") << ".mp3"
                                   << "";
    QTest::newRow("artist unknown") << byDefault << song("", "Title") << ".mp3"
                                    << "";
    QTest::newRow("album unknown") << "{title} {album}" << song("A", "Title") << ".mp3"
                                   << "";
    QTest::newRow("quality unknown") << "{title} {quality}" << song("A", "Title") << ".mp3"
                                     << "";
    QTest::newRow("id unknown") << "{title} {id}" << song("A", "Title") << ".mp3"
                                << "";
    QTest::newRow("unused field unknown") << "{title}" << song("", "Title") << ".mp3"
                                          << "Title.mp3";
    // A field counts as unknown when nothing is left after cleaning. This covers blanks, only
    // invisible characters, or only dots and blanks, which are trimmed from the ends.
    QTest::newRow("blank field") << byDefault << song("Artist", " \t ") << ".mp3"
                                 << "";
    QTest::newRow("invisible field")
        << byDefault << song("Artist", QStringLiteral("\u200B\u202E")) << ".mp3"
        << "";
    QTest::newRow("field of dots") << byDefault << song("Artist", " ... ") << ".mp3"
                                   << "";

    // One pass: what a field holds is text.
    QTest::newRow("field holding {title}") << byDefault << song("{title}", "Title") << ".mp3"
                                           << "{title} - Title.mp3";
    QTest::newRow("field holding {artist}") << byDefault << song("Artist", "{artist}{id}") << ".mp3"
                                            << "Artist - {artist}{id}.mp3";
    QTest::newRow("unknown name stays") << "{artist} {xyz} - {title}" << all << ".mp3"
                                        << "Artist {xyz} - Title.mp3";
    QTest::newRow("unclosed brace stays") << "{artist} - {title" << all << ".mp3"
                                          << "Artist - {title.mp3";
    // Only the inner {artist} is a field; the outer braces stay as text. templateRefusal treats
    // this same template as unbalanced.
    QTest::newRow("braces around a field") << "{{artist}}" << all << ".mp3"
                                           << "{Artist}.mp3";
    // Percent signs are kept as they are, in both the template and the fields, so no %1-style
    // argument filling takes place.
    QTest::newRow("percent signs stay") << "%1 {title} %2" << song("A", "%1") << ".mp3"
                                        << "%1 %1 %2.mp3";

    // The extension.
    QTest::newRow("extension without its dot") << byDefault << all << "flac"
                                               << "Artist - Title.flac";
    QTest::newRow("no extension") << byDefault << all << ""
                                  << "Artist - Title";
    QTest::newRow("extension's case kept") << byDefault << all << ".MP3"
                                           << "Artist - Title.MP3";
    QTest::newRow("extension's dots and blanks") << byDefault << all << " ..flac. "
                                                 << "Artist - Title.flac";
    QTest::newRow("extension of two parts") << byDefault << all << ".tar.gz"
                                            << "Artist - Title.tar.gz";
    // A refused character inside the extension is turned into its full-width form, as it would be
    // anywhere else.
    QTest::newRow("extension's refused characters")
        << byDefault << all << "./mp3" << QStringLiteral("Artist - Title.／mp3");
    // The extension may take at most 50 bytes, dot included, and it is never cut. At 51 bytes no
    // name is made at all, because the stem cannot be shortened to make room.
    QTest::newRow("extension of 50 bytes")
        << "{title}" << all << "." + QString(49, u'x') << "Title." + QString(49, u'x');
    QTest::newRow("extension of 51 bytes") << "{title}" << all << "." + QString(50, u'x') << "";

    // Paths: a tag makes one name, never a folder.
    QTest::newRow("slash in artist")
        << byDefault << song("AC/DC", "Title") << ".mp3" << QStringLiteral("AC／DC - Title.mp3");
    // In "../../etc", the leading dots are dropped, each slash turns into "／", and the inner ".."
    // turns into a full-width dot followed by a plain one. The result is "／．.／etc", which holds no
    // ".." and no separator.
    QTest::newRow("climbing artist") << byDefault << song("../../etc", "passwd") << ".mp3"
                                     << QStringLiteral("／．.／etc - passwd.mp3");
    QTest::newRow("climbing title") << byDefault << song("Artist", "../../etc/passwd") << ".mp3"
                                    << QStringLiteral("Artist - ．.／．.／etc／passwd.mp3");
    QTest::newRow("climbing album") << "{album}" << song("A", "T", "..\\..\\boot.ini") << ""
                                    << QStringLiteral("＼．.＼boot.ini");
    // ".." alone is dots only, so after trimming nothing is left and no name is made.
    QTest::newRow("dot dot alone") << "{title}" << song("A", "..") << ".mp3"
                                   << "";
    // Slashes written in the template are turned into "／" as well. A template can never make
    // folders.
    QTest::newRow("slash in the template") << "{artist}/{album}/{title}" << all << ".mp3"
                                           << QStringLiteral("Artist／Album／Title.mp3");

    // Characters.
    QTest::newRow("nine refused characters")
        << byDefault << song("Artist", "a\\b/c:d*e?f\"g<h>i|j") << ".mp3"
        << QStringLiteral("Artist - a＼b／c：d＊e？f＂g＜h＞i｜j.mp3");
    // C0 controls, DEL, NUL and C1 controls are removed outright rather than replaced, so
    // "Ar\x01ti\x1fst\x7f" joins back into "Artist".
    QTest::newRow("C0 controls") << byDefault << song(QString("Ar\x01ti\x1fst\x7f"), "Title")
                                 << ".mp3"
                                 << "Artist - Title.mp3";
    QTest::newRow("nul character")
        << byDefault << song(QString::fromUtf16(u"Art\0ist", 7), "Title") << ".mp3"
        << "Artist - Title.mp3";
    QTest::newRow("C1 controls") << byDefault << song(QStringLiteral("Ar\u0080ti\u009Fst"), "T")
                                 << ".mp3"
                                 << "Artist - T.mp3";
    // The override character is removed, so the displayed text matches the stored text and ".mp3"
    // really is the last part of the name.
    QTest::newRow("right-to-left override")
        << "{title}" << song("A", QStringLiteral("song\u202Egpj.exe")) << ".mp3"
        << "songgpj.exe.mp3";
    QTest::newRow("bidi marks and isolates")
        << "{title}" << song("A", QStringLiteral("\u200Fa\u200Eb\u202Ac\u202Dd\u2066e\u2069f"))
        << ".mp3"
        << "abcdef.mp3";
    QTest::newRow("arabic letter mark")
        << "{title}" << song("A", QStringLiteral("a\u061Cb")) << ".mp3"
        << "ab.mp3";
    QTest::newRow("invisible characters")
        << "{title}"
        << song("A", QStringLiteral("a\u00ADb\u200Bc\u200Dd\u2060e\u2064f\uFEFFg\u180Eh\uFFF9i"))
        << ".mp3"
        << "abcdefghi.mp3";
    QTest::newRow("tag characters")
        << "{title}" << song("A", ucs4(U"a\U000E0001b\U000E007Fc")) << ".mp3"
        << "abc.mp3";
    // Removal covers a format character from a later Unicode version, unassigned code points,
    // noncharacters and lone surrogates. Only the letters around them are kept.
    QTest::newRow("format character of a newer Unicode")
        << "{title}" << song("A", ucs4(U"a\U00013439b")) << ".mp3"
        << "ab.mp3";
    QTest::newRow("unassigned and noncharacters")
        << "{title}" << song("A", ucs4(U"a\u0378b\uFFFFc\U0010FFFEd")) << ".mp3"
        << "abcd.mp3";
    QTest::newRow("lone surrogates") << "{title}"
                                     << song("A", QString::fromUtf16(u"a\xD800"
                                                                     "b\xDC00"
                                                                     "c",
                                                                     5))
                                     << ".mp3"
                                     << "abc.mp3";
    // Emoji and supplementary CJK letters are kept whole; only characters that are invisible,
    // controls or unassigned are dropped.
    QTest::newRow("letters beyond the BMP kept")
        << "{title}" << song("A", ucs4(U"\U0001F3B5 \U00020000")) << ".mp3"
        << ucs4(U"\U0001F3B5 \U00020000.mp3");
    // Controls and bidi characters written in the template itself are removed as well, not only
    // those in the fields.
    QTest::newRow("controls in the template")
        << QStringLiteral("{artist}\u202E - \x01{title}") << all << ".mp3"
        << "Artist - Title.mp3";

    // White space.
    QTest::newRow("white space folds")
        << byDefault
        << song(QStringLiteral("  Art \t\n ist  "), QStringLiteral("Ti\u3000\u00A0tle")) << ".mp3"
        << "Art ist - Ti tle.mp3";
    // Folding happens after substitution. "A " + "  " + " T" makes a run of four blanks, which
    // folds into one space to give "A T".
    QTest::newRow("blanks folded across fields")
        << "{artist}  {title}" << song("A ", " T") << ".mp3"
        << "A T.mp3";
    // Line and paragraph separators become blanks, not nothing, so the words on either side stay
    // apart.
    QTest::newRow("line separators")
        << "{title}" << song("A", QStringLiteral("a\u2028b\u2029c")) << ".mp3"
        << "a b c.mp3";

    // Dots and blanks at the ends.
    QTest::newRow("trailing dots") << byDefault << song("Artist", "Wait...") << ".mp3"
                                   << "Artist - Wait.mp3";
    QTest::newRow("trailing dots and blanks") << "{title} . . " << song("A", "Title") << ".mp3"
                                              << "Title.mp3";
    QTest::newRow("trailing dots without extension") << "{title}" << song("A", "Title. .") << ""
                                                     << "Title";
    QTest::newRow("leading dots") << byDefault << song(".hack", "Title") << ".mp3"
                                  << "hack - Title.mp3";
    QTest::newRow("leading blanks and dots") << " . {title}" << song("A", "Title") << ".mp3"
                                             << "Title.mp3";
    // Inside a run of dots, each dot but the last turns into "．". "..." becomes "．．." and a single
    // dot stays plain, so ".." never appears.
    QTest::newRow("dots inside") << byDefault << song("Artist", "...Baby One More Time") << ".mp3"
                                 << QStringLiteral("Artist - ．．.Baby One More Time.mp3");
    QTest::newRow("dots inside the template")
        << "{artist}...{title}" << all << ".mp3" << QStringLiteral("Artist．．.Title.mp3");
    QTest::newRow("one dot kept") << "{artist}.{title}" << song("A.B", "C") << ".mp3"
                                  << "A.B.C.mp3";

    // Windows devices.
    QTest::newRow("CON") << "{title}" << song("A", "CON") << ""
                         << "CON_";
    QTest::newRow("nul.mp3") << "{title}" << song("A", "nul") << ".mp3"
                             << "nul_.mp3";
    QTest::newRow("com1") << "{title}" << song("A", "com1") << ".flac"
                          << "com1_.flac";
    QTest::newRow("LPT9 ") << "{title} " << song("A", "LPT9 ") << ""
                           << "LPT9_";
    // The part before the first dot is "CON " (device name plus a blank), and it still counts as
    // the device. The "_" goes straight after the letters, before the blank and the dot.
    QTest::newRow("CON .flac") << "{title} .{album}" << song("A", "CON", "flac") << ".mp3"
                               << "CON_ .flac.mp3";
    QTest::newRow("Aux before a dot") << "{artist}.{title}" << song("Aux", "Title") << ".mp3"
                                      << "Aux_.Title.mp3";
    QTest::newRow("PRN") << "{title}" << song("A", "PRN") << ".wav"
                         << "PRN_.wav";
    QTest::newRow("COM0") << "{title}" << song("A", "COM0") << ".wav"
                          << "COM0_.wav";
    QTest::newRow("superscript port") << "{title}" << song("A", QStringLiteral("LpT\u00B2"))
                                      << ".wav" << QStringLiteral("LpT\u00B2_.wav");
    // Leading dots are trimmed before the device check, so "..CON" is caught as "CON".
    QTest::newRow("device after its dots") << "{title}" << song("A", "..CON") << ".mp3"
                                           << "CON_.mp3";
    // Only the bare device name, alone before the first dot, counts. Longer words, COM10, text
    // after a blank, and full-width letters are all left as they are.
    QTest::newRow("CONSOLE is no device") << "{title}" << song("A", "CONSOLE") << ".mp3"
                                          << "CONSOLE.mp3";
    QTest::newRow("COM10 is no device") << "{title}" << song("A", "COM10") << ".mp3"
                                        << "COM10.mp3";
    QTest::newRow("NUL - Title is no device") << byDefault << song("NUL", "Title") << ".mp3"
                                              << "NUL - Title.mp3";
    QTest::newRow("full-width CON is no device")
        << "{title}" << song("A", QStringLiteral("\uFF23ON")) << ".mp3"
        << QStringLiteral("\uFF23ON.mp3");

    // Length: at most 200 bytes of UTF-8 with the extension, the extension whole.
    const QString cjk = QStringLiteral("歌"); // three bytes
    // "Artist - " takes 9 bytes and ".flac" takes 5, which leaves 186. 186 / 3 gives 62
    // characters.
    QTest::newRow("300 bytes of CJK") << byDefault << song("Artist", cjk.repeated(100)) << ".flac"
                                      << "Artist - " + cjk.repeated(62) + ".flac";
    const QString emoji = ucs4(U"\U0001F600"); // four bytes, two UTF-16 units
    // 186 / 4 is 46.5, so 46 emoji fit in 184 bytes. Two bytes are left unused rather than split a
    // surrogate pair. "Artis - " leaves 187 bytes, which still gives 46.
    QTest::newRow("emoji at the cut") << byDefault << song("Artist", emoji.repeated(60)) << ".flac"
                                      << "Artist - " + emoji.repeated(46) + ".flac";
    QTest::newRow("emoji at an odd cut")
        << byDefault << song("Artis", emoji.repeated(60)) << ".flac"
        << "Artis - " + emoji.repeated(46) + ".flac";
    const QString flag = ucs4(U"\U0001F1E8\U0001F1F3"); // one flag of two letters, 8 bytes
    // "Art - " leaves 189 bytes, and each flag is one grapheme of 8 bytes, so 23 flags fit. A 24th
    // would need 192.
    QTest::newRow("a flag is not halved") << byDefault << song("Art", flag.repeated(30)) << ".flac"
                                          << "Art - " + flag.repeated(23) + ".flac";
    const QString accented = QStringLiteral("e\u0301"); // 3 bytes, one grapheme
    // Each "e" plus its combining accent is 3 bytes, and 187 / 3 gives 62 whole pairs. The cut
    // falls between graphemes.
    QTest::newRow("an accent stays with its letter")
        << byDefault << song("Artis", accented.repeated(100)) << ".flac"
        << "Artis - " + accented.repeated(62) + ".flac";
    // A single grapheme larger than the room is cut between its code points. 185 bytes after
    // "Artist - a" and ".flac" hold 92 two-byte marks.
    QTest::newRow("a letter under many marks is cut into")
        << byDefault << song("Artist", "a" + QString(300, QChar(0x0301))) << ".flac"
        << "Artist - a" + QString(92, QChar(0x0301)) + ".flac";
    // 185 x's plus the separator fill the 186 bytes exactly. The cut leaves a trailing blank or
    // dot, which is then trimmed away.
    QTest::newRow("cut next to a blank")
        << byDefault << song("Artist", QString(185, u'x') + " yyyy") << ".flac"
        << "Artist - " + QString(185, u'x') + ".flac";
    QTest::newRow("cut next to a dot")
        << byDefault << song("Artist", QString(185, u'x') + ".yyyy") << ".flac"
        << "Artist - " + QString(185, u'x') + ".flac";
    // With no extension all 200 bytes are room, and 66 three-byte characters take 198 of them.
    QTest::newRow("cut without extension")
        << "{title}" << song("A", cjk.repeated(100)) << "" << cjk.repeated(66);
    // The "_" counts toward the limit. "con_." takes 5 bytes and ".mp3" takes 4, which leaves 191
    // bytes of x.
    QTest::newRow("cut with a device name")
        << "{artist}.{title}" << song("con", QString(300, u'x')) << ".mp3"
        << "con_." + QString(191, u'x') + ".mp3";
}

void TestSongName::songFileName() {
    QFETCH(QString, templ);
    QFETCH(SongNameFields, fields);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    const QString name = quavrel::songFileName(templ, fields, extension);
    QCOMPARE(name, expected);
    // The expected names pass through the same general checks, so a row cannot expect a name that
    // breaks them.
    checkOneName(name);
}

// The album artist is optional and the album is required. With both known, the name is "artist -
// album", and the same cleaning, device and length rules apply as for song names.
void TestSongName::albumFolderName_data() {
    QTest::addColumn<QString>("albumArtist");
    QTest::addColumn<QString>("album");
    QTest::addColumn<QString>("expected");

    QTest::newRow("both") << "Album Artist"
                          << "Album"
                          << "Album Artist - Album";
    QTest::newRow("album artist unknown") << ""
                                          << "Album"
                                          << "Album";
    QTest::newRow("album artist blank") << QStringLiteral(" \u200B ") << "Album"
                                        << "Album";
    QTest::newRow("album unknown") << "Album Artist"
                                   << ""
                                   << "";
    QTest::newRow("both unknown") << ""
                                  << ""
                                  << "";
    QTest::newRow("refused characters")
        << "AC/DC"
        << "Who Made Who?" << QStringLiteral("AC／DC - Who Made Who？");
    // After trimming, the album artist ".." is empty and so counts as unknown. Only the cleaned
    // album is left.
    QTest::newRow("climbing") << ".."
                              << "../../etc" << QStringLiteral("／．.／etc");
    QTest::newRow("trailing dots") << "A"
                                   << "Album..."
                                   << "A - Album";
    QTest::newRow("device") << ""
                            << "nul"
                            << "nul_";
    QTest::newRow("device before a dot") << ""
                                         << "Con.Air"
                                         << "Con_.Air";
    QTest::newRow("controls") << QStringLiteral("A\u202E\tB") << "C\x01"
                              << "A B - C";
    // A folder name has no extension, so 66 three-byte characters, 198 bytes, are the most that
    // fit.
    QTest::newRow("long") << "" << QStringLiteral("歌").repeated(100)
                          << QStringLiteral("歌").repeated(66);
}

void TestSongName::albumFolderName() {
    QFETCH(QString, albumArtist);
    QFETCH(QString, album);
    QFETCH(QString, expected);
    const QString name = quavrel::albumFolderName(albumArtist, album);
    QCOMPARE(name, expected);
    checkOneName(name);
}

// Runs the tests without creating a QApplication, since none of these functions needs an
// application object.
QTEST_APPLESS_MAIN(TestSongName)
#include "tst_songname.moc"

void TestSongName::templateRefusal_data() {
    // Refusal texts are compared exactly as the library returns them, so any change to their
    // wording must also be made here.
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    const QString empty = QStringLiteral("命名规则不能为空");
    const QString unbalanced = QStringLiteral("命名规则中的花括号不成对");
    const QString noTitle =
        QStringLiteral("命名规则须含有 {title} 或 {id}，否则不同歌曲的文件名会相同");
    // Fills in the offending field as written in the template, braces and case included.
    const auto unknownField = [](const char *field) {
        return QStringLiteral("命名规则中的 %1 不是可用的字段").arg(QLatin1String(field));
    };

    QTest::newRow("default") << defaultSongNameTemplate() << "";
    QTest::newRow("every field") << "{disc}-{track}/{tracktotal}. {artist} - {title} [{album}] "
                                    "({albumartist}) {quality} {id}"
                                 << "";
    QTest::newRow("id alone") << "{id}"
                              << "";
    QTest::newRow("any case") << "{ARTIST} - {Title}"
                              << "";
    QTest::newRow("text around") << QStringLiteral("歌 {title} (1)") << "";

    QTest::newRow("empty") << "" << empty;
    QTest::newRow("blanks") << " \t " << empty;
    QTest::newRow("unknown field") << "{artist} - {foo}" << unknownField("{foo}");
    QTest::newRow("empty braces") << "{title} {}" << unknownField("{}");
    QTest::newRow("field with a blank") << "{ title}" << unknownField("{ title}");
    // Field names match in any case, but U+017F is not accepted as "s", even though Unicode case
    // folding maps it there.
    QTest::newRow("long s is no s") << QStringLiteral("{title} {arti\u017Ft}")
                                    << QStringLiteral("命名规则中的 {arti\u017Ft} 不是可用的字段");
    QTest::newRow("unclosed") << "{artist} - {title" << unbalanced;
    QTest::newRow("unopened") << "{artist} - title}" << unbalanced;
    QTest::newRow("close before open") << "}{title}" << unbalanced;
    // Nested braces are refused here, even though songFileName renders the same template as
    // "{Title}".
    QTest::newRow("nested") << "{{title}}" << unbalanced;
    // A template needs {title} or {id}. Disc, track and total numbers, or plain text, are not
    // enough on their own.
    QTest::newRow("no title nor id") << "{artist} - {album}" << noTitle;
    QTest::newRow("no field") << "song" << noTitle;
    QTest::newRow("disc and total name no song") << "{disc}-{track} of {tracktotal}" << noTitle;
    // The only total field is {tracktotal}; a longer spelling, in any case, is an unknown field.
    QTest::newRow("a track's total is no track")
        << "{title} {trackTOTALS}" << unknownField("{trackTOTALS}");
    // Unbalanced is said first: the rest of the template cannot be read.
    QTest::newRow("unknown after unbalanced") << "{title {foo}" << unbalanced;
}

void TestSongName::templateRefusal() {
    QFETCH(QString, templ);
    QFETCH(QString, refusal);

    QCOMPARE(songNameTemplateRefusal(templ), refusal);
    // Every accepted template names a song whose fields are all known.
    if (refusal.isEmpty()) {
        // Every field is known, and the total and disc are set as well. Any name that comes out
        // empty must then be caused by the template, not by a missing field.
        SongNameFields all =
            song("Artist", "Title", "Album", "Album Artist", 7, QStringLiteral("无损"), "12345");
        all.trackTotal = 12;
        all.disc = 1;
        // This links the two functions: a template that songNameTemplateRefusal accepts must give
        // songFileName something to name.
        QVERIFY(!quavrel::songFileName(templ, all, ".mp3").isEmpty());
    }
}
