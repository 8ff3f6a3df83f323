// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/latebytes.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <memory>

namespace quavrel {

// What finishing a song's file needs besides the file: its download carries it to the worker.
// The page's report is read there, not on the window thread: a page may make it costly.
struct SongFacts {
    // The metadata report of the page the song was saved from (see pageReportScript), once
    // read; never null.
    std::shared_ptr<const LateBytes> page = std::make_shared<LateBytes>();
    // Saved from a page listing songs (an album's), not from its own page: it is the
    // page's song at `songPage` with the link's title `linkTitle`, `place` among them.
    // Saved from its own page, `songPage` is that page.
    bool listed = false;
    QUrl songPage;
    QString linkTitle;
    int place = 0;
    // Into a folder of its album, when the album is known.
    bool ownFolder = false;
    QString id;
    // How the file is named (see songFileName); the usual name when empty.
    QString nameTemplate;
    // In its album's folder with the usual name: named by albumSongNameTemplate() instead
    // when the page gives the song's track number.
    bool trackNames = false;
    // The file of a lower quality this song is saved again to replace; empty for none.
    QString replaces;
    // The page's cover as a JPEG, once fetched; may be null.
    std::shared_ptr<const LateBytes> cover;
    // The lyrics go with their translation (see Settings::lyricsTranslation).
    bool lyricsTranslation = false;
};

} // namespace quavrel

Q_DECLARE_METATYPE(quavrel::SongFacts)
