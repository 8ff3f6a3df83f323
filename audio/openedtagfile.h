// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/audioformat.h"
#include "audio/tagtarget.h"
#include "cover/jpegheader.h"

#include <QByteArray>

#include <taglib/tag.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>

#include <memory>
#include <vector>

namespace quavrel {

// A file opened with the TagLib class its bytes call for, and what is done through that class:
// its tags, its cover, the tag missing fields go to, saving. The file is closed before its
// stream. TagLib may throw from any of these (std::bad_alloc, a stream's runtime_error).
struct OpenedTagFile {
    TagKind kind = TagKind::None;
    std::unique_ptr<TagLib::FileStream> stream;
    std::unique_ptr<TagLib::File> file;

    bool valid() const { return file && file->isValid(); }
    template <typename T> T *as() const { return static_cast<T *>(file.get()); }
};

// Opens `fd` (which stays the caller's) as `kind`, for its tags only: the audio's properties
// are checkAudio's. file is null when the stream cannot be opened (or not for writing).
std::unique_ptr<OpenedTagFile> openTagFile(int fd, TagKind kind, bool forWriting);

// The file's tags that are there, the one read first first.
std::vector<TagLib::Tag *> ownTags(const OpenedTagFile &opened);

// A field TagLib's generic tag lacks (the album artist, the lyrics), as each kind names it in
// its own way (TPE2, aART, ALBUMARTIST, "Album Artist"); empty for RIFF INFO and ID3v1, which
// have none.
QString rawFieldOf(TagLib::Tag *tag, TagField field);

// See hasFrontCover() in songtagger.h.
bool holdsFrontCover(const OpenedTagFile &opened);

// The tag missing fields go to, made when the file has none.
std::unique_ptr<TagTarget> tagTargetOf(const OpenedTagFile &opened);

// Adds `jpeg` as the front cover where the kind can hold one (all but APE).
void addFrontCover(const OpenedTagFile &opened, const QByteArray &jpeg, const JpegSize &size);

// Saves the tags; for MP3 and WAV only the ID3v2 tag is written (version 2.4).
bool saveTags(const OpenedTagFile &opened);

} // namespace quavrel
