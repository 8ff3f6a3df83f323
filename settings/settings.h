// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/batchtransfers.h"
#include "settings/proxysettings.h"

#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

namespace quavrel {

struct SettingField;

// Requests to the song-URL service in any minute, at most: this many unless set, within the
// bounds, for batches and single songs alike.
constexpr int DefaultRequestsPerMinute = 30;
constexpr int FewestRequestsPerMinute = 1;
constexpr int MostRequestsPerMinute = 120;

// What the user has chosen for the downloads. Its defaults are the program's first-run choices;
// each member's key, check and place in the window are in SettingFields (settingfields.h).
struct Settings {
    // Where songs are saved: an absolute path. The system's download folder by default.
    QString downloadFolder = defaultDownloadFolder();
    // The naming template of songs' files; empty means the built-in one (defaultSongNameTemplate()
    // in audio/songname.h), which then follows the program when it changes.
    QString nameTemplate;
    // Songs of an album go into a folder of their album.
    bool albumFolders = true;
    // The quality first asked for, as its service value ("flac"); empty means the best offered.
    QString startRate;
    // A song not offered at the quality asked is asked at the next lower one.
    bool fallback = true;
    // Songs of a batch transferring at once, within the download manager's bounds.
    int transfers = DefaultBatchTransfers;
    // A notice for each song saved, not just for a finished batch.
    bool notifySongs = false;
    // A song saved again at a higher quality replaces the lower-quality file.
    bool replaceOnUpgrade = false;
    // The proxy for everything the program asks of the network.
    ProxySettings proxy;
    // A song's lyrics go with their page's translation (time-synced: two lines of one time),
    // not the original alone.
    bool lyricsTranslation = false;
    // Songs of album batches the last run left unfinished are continued at start without
    // asking.
    bool continueUnfinished = false;
    // Requests to the song-URL service in any minute, at most.
    int requestsPerMinute = DefaultRequestsPerMinute;
    // With the built-in naming, songs in their album's folder are named "{track} {title}"
    // when the page gives their order (albumSongNameTemplate() in audio/songname.h).
    bool albumTrackNames = true;

    static QString defaultDownloadFolder();
    bool operator==(const Settings &) const = default;
};

// Keeps the settings in an INI file through QSettings. The file is outside input: whatever it
// holds, what load() gives is a valid Settings, each key that is missing, of the wrong kind or
// out of range taken at its default alone.
class SettingsStore {
public:
    // Why a naming template cannot be used, empty when it can (songNameTemplateRefusal()).
    using TemplateRefusal = std::function<QString(const QString &nameTemplate)>;

    // `knownRates` are the service values a starting quality may have; `templateRefusal` judges
    // a naming template found in the file.
    SettingsStore(const QString &filePath, const QStringList &knownRates,
                  TemplateRefusal templateRefusal);

    // $XDG_CONFIG_HOME/quavrel/quavrel.conf.
    static QString defaultPath();
    QString filePath() const { return m_path; }

    // The settings in the file; the defaults when there is none, and when it cannot be read or
    // is no settings file at all, which loadProblem() then tells.
    Settings load();
    // Why the last load() gave the defaults for a whole file that is there, in words for the
    // user; empty when it did not.
    QString loadProblem() const { return m_problem; }

    // Replaces the file by one holding `settings`, making its folder when needed. On failure
    // (no write access, a full disk) the file stays as it was and `why` says why, in words
    // for the user.
    bool save(const Settings &settings, QString *why);

private:
    void readField(const QSettings &file, const SettingField &field, Settings &settings) const;

    QString m_path;
    QStringList m_knownRates;
    TemplateRefusal m_templateRefusal;
    QString m_problem;
};

} // namespace quavrel
