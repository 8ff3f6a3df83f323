// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/settings.h"
#include "strings/uistrings.h"

#include <variant>

namespace quavrel {

// One setting as the file and the "设置" window know it: its key in the file, the member of
// Settings that holds it (whose initialiser is its default), how a value found in the file is
// checked and what the window edits it with, and the window's caption for it.
struct SettingField {
    enum class Kind {
        Folder,   // an absolute path; a line the user fills only by choosing a folder
        Template, // a naming template, empty for the built-in one; judged by the naming check
        Rate,     // one of the known rates' service values; a list of the qualities
        Flag,     // "true" or "false"; a check box
        Count,    // a whole number from `fewest` to `most`; a number box
    };

    const char *key;
    Kind kind;
    std::variant<QString Settings::*, bool Settings::*, int Settings::*> member;
    const char *caption;
    int fewest = 0;
    int most = 0;
};

// Every setting, in the order the window shows them. The file's key names are what users'
// files already hold: they never change.
inline constexpr SettingField SettingFields[] = {
    {"downloads/folder", SettingField::Kind::Folder, &Settings::downloadFolder,
     ui::DownloadFolderLabel},
    {"downloads/nameTemplate", SettingField::Kind::Template, &Settings::nameTemplate,
     ui::NameTemplateLabel},
    {"downloads/albumFolders", SettingField::Kind::Flag, &Settings::albumFolders,
     ui::AlbumFolderOption},
    {"downloads/startRate", SettingField::Kind::Rate, &Settings::startRate, ui::StartRateLabel},
    {"downloads/fallback", SettingField::Kind::Flag, &Settings::fallback, ui::FallBackToLower},
    {"downloads/transfers", SettingField::Kind::Count, &Settings::transfers, ui::TransfersLabel,
     FewestBatchTransfers, MostBatchTransfers},
    {"notifications/eachSong", SettingField::Kind::Flag, &Settings::notifySongs,
     ui::NotifySongsOption},
    {"downloads/replaceOnUpgrade", SettingField::Kind::Flag, &Settings::replaceOnUpgrade,
     ui::ReplaceOnUpgradeOption},
    {"downloads/lyricsTranslation", SettingField::Kind::Flag, &Settings::lyricsTranslation,
     ui::LyricsTranslationOption},
    {"downloads/continueUnfinished", SettingField::Kind::Flag, &Settings::continueUnfinished,
     ui::ContinueUnfinishedOption},
    {"downloads/requestsPerMinute", SettingField::Kind::Count, &Settings::requestsPerMinute,
     ui::RequestsPerMinuteLabel, FewestRequestsPerMinute, MostRequestsPerMinute},
    {"downloads/albumTrackNames", SettingField::Kind::Flag, &Settings::albumTrackNames,
     ui::AlbumTrackNamesOption},
};

} // namespace quavrel
