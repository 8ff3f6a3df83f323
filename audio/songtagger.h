// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/songtags.h"

#include <QByteArray>
#include <QString>

namespace quavrel {

// A saved song's own tags, read and completed with TagLib. The container is told by the
// file's bytes (checkAudio), never by its name, so a file not yet under its final name is
// read as what it is. Safe to call from any thread, each call on a file of its own.

// The tags the file carries: title, artist, album, album artist, track and disc (each with its
// total, when the tag writes one as parseTagNumberPair reads it) and year, each from
// the first of its tags that has it (ID3v2, then APE, then ID3v1 for MP3; Vorbis comments,
// then ID3 for FLAC; the ID3 chunk, then INFO for WAV; APEv2, then ID3v1 for APE), each text
// cut to MaxTagLength (a frame may hold megabytes). Empty for a file that is not audio.
// coverAddress is always empty: a file gives none.
SongTags readSongTags(const QString &path);
// The same, through an open descriptor; the file is never named.
SongTags readSongTagsFile(int fd);

// Whether the file holds a front cover: a picture of type "front cover" or "other" (the type
// most taggers give a lone cover) in ID3v2, FLAC or Vorbis comments, any MP4 cover, or an
// APEv2 front cover.
bool hasFrontCover(const QString &path);
bool hasFrontCoverFile(int fd);

struct TagWriteResult {
    bool ok = false;          // the file holds audio still, tagged or needing nothing
    bool changed = false;     // a field or the cover was written
    bool coverAdded = false;  // the front cover was written
    bool lyricsAdded = false; // the lyrics were written
    QString error;            // why not ok, for the log; empty when ok
    // Not ok, and the file no longer reads as the audio it was: a write broke off part way
    // (a full disk) or spoiled it. Such a file is not the song any more.
    bool spoiled = false;
};

// Fills the fields the file does not have from `wanted`, adds `coverJpeg` as the front
// cover when the file has none, and `lyrics` (plain or LRC, as given) when none of its tags
// has lyrics (ID3v2 USLT or SYLT, Vorbis LYRICS, MP4 ©lyr, APEv2 Lyrics). The file's own
// values are never replaced: a field that one of its tags has stays as it is (and is copied
// into the tag that is written, should that one lack it), and nothing is written when the
// file has every field `wanted` knows. The track and disc go with their totals (wanted.track
// and trackTotal, disc and discTotal, bounded by boundedTagPair: no total over TagTotalMax or
// under its number); a file with a number and no total gains the wanted total only when the
// wanted number is its own (completedTagPair). Writes the file in place:
//   MP3        ID3v2.4, text in UTF-8 (TRCK "5/12", TPOS "1/2"), an APIC front cover, USLT
//              lyrics (in language "XXX", unknown); ID3v1 and APE stay untouched and no
//              ID3v1 is made
//   FLAC       Vorbis comments (TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER, TRACKTOTAL,
//              DISCNUMBER, DISCTOTAL, DATE, LYRICS) and a PICTURE block
//   Ogg        Vorbis comments and METADATA_BLOCK_PICTURE, for Vorbis and Opus
//   MP4        the atoms ©nam ©ART ©alb aART trkn disk ©day ©lyr and covr
//   WAV        the ID3 chunk, as for MP3
//   APE        the APEv2 tag (Track "5/12", Disc "1/2", Lyrics too), without a cover
// A cover that is not a JPEG or is over 8 MiB is not added. Refuses, with a reason and the
// file untouched, anything checkAudio does not take for audio; and reports a failure, and
// the file spoiled, when after writing (whole or broken off) it no longer reads as the same
// audio of the same length. Never throws.
TagWriteResult writeMissingTags(const QString &path, const SongTags &wanted,
                                const QByteArray &coverJpeg, const QString &lyrics = {});
// The same through a descriptor open for reading and writing, which stays open.
TagWriteResult writeMissingTagsFile(int fd, const SongTags &wanted, const QByteArray &coverJpeg,
                                    const QString &lyrics = {});

} // namespace quavrel
