// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/songtags.h"

#include <QString>

namespace quavrel {

// What a song's file name may be made of: its tags (with how many tracks its disc holds and
// which disc it is), the quality it is saved at ("无损", "320") and the site's id for it.
// Blank text (isBlankText) and numbers of 0 or less are unknown.
struct SongNameFields : SongTags {
    QString quality;
    QString id;
};

// "{artist} - {title}": the name a song is saved under when both are known.
QString defaultSongNameTemplate();

// "{track} {title}": the name a song in its album's folder is saved under when the page gives
// its order and the user keeps the built-in naming.
QString albumSongNameTemplate();

// The file name `templ` makes for a song, `extension` (".flac", "mp3" or empty) kept whole at
// its end; empty when the template uses a field that is unknown, so that the caller keeps the
// server's name instead.
//
// `templ` names {artist}, {title}, {album}, {albumartist}, {track}, {tracktotal}, {disc},
// {quality} and {id}, in any case. {track} has as many digits as the track total (at least
// two: "07" of 12, "007" of 120), so that names sort in the album's order; any other "{...}" is
// text like the rest. Fields are put in once: a "{title}" inside an artist is text, never expanded
// again.
//
// The result is one name, whatever the tags hold. Every field, the template's own text and the
// extension lose their controls, bidi controls and other invisible or unassigned characters,
// have white space folded to single blanks, and have the characters Windows, FAT and exFAT
// refuse (\ / : * ? " < > |) written in their full-width forms (＼ ／ ： ＊ ？ ＂ ＜ ＞ ｜), so
// a "/" or ".." in a tag never makes a path. A blank field (nothing but blanks, dots and
// invisible characters) counts as unknown: nothing of it could stand in a name. The name then
// loses its leading and trailing dots and blanks (also those before the extension), each dot
// that stands before another becomes a full-width one ("a...b" reads "a．．.b"), a Windows
// device name (CON, PRN, AUX, NUL, COM0-9, COM¹-³, LPT0-9, LPT¹-³, in any case, also as
// "nul.mp3" or "CON .flac") gets a "_" after it, and the name is cut to at most 200 bytes of UTF-8
// with the extension: between characters, and between grapheme clusters unless that would
// lose more than 32 bytes. An extension of more than 50 bytes gives no name.
// downloads/' cleanDownloadName leaves every name made here as it is.
QString songFileName(const QString &templ, const SongNameFields &fields, const QString &extension);

// Why `nameTemplate` cannot name songs, in words for the user; empty when it can. Refused: an
// empty or blank template, a "{...}" that is not one of the fields above (in any case), a
// brace without its partner or inside another pair, and a template with neither {title}
// nor {id}, whose names would be the same for many songs.
QString songNameTemplateRefusal(const QString &nameTemplate);

// "{albumartist} - {album}" by the same rules, without an extension: just the album when the
// album artist is unknown, empty when the album is.
QString albumFolderName(const QString &albumArtist, const QString &album);

} // namespace quavrel
