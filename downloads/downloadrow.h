// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

class Download;

// What one line of the downloads window shows for a download: name, progress, size, speed,
// state, a saved song's quality, and which of its buttons it offers. A line of an earlier
// download (historyrow.h) shows a line of details in place of the progress.
struct DownloadRow {
    // Cancel to OpenFolder: this run's lines; Open to DeleteFile, and Retry: earlier ones;
    // Spectrum ("频谱…"): a saved lossless song's, of either.
    enum Button { Cancel, Pause, Retry, OpenFolder, Open, ShowInFolder, Remove, DeleteFile, Spectrum };
    static constexpr int ButtonCount = 9;

    static DownloadRow of(const Download &download);

    QString name;
    QString size;
    QString speed;
    QString state;
    QString quality; // of a saved song: what its file is, and whether less than was asked
    QString warning;
    QString note;              // the caller's word on a download of this run
    QString when;              // when an earlier download ended
    bool earlier = false;      // an earlier download's line: `details` in place of the progress
    QString details;           // its album and quality
    int progress = 0;          // of ProgressMaximum
    bool progressBusy = false; // running, size unknown
    bool shown[ButtonCount] = {};
    bool enabled[ButtonCount] = {};
    QString pauseText; // "暂停" or "继续"

    static constexpr int ProgressMaximum = 1000;
};

// The label of a button as `row` shows it.
QString buttonText(const DownloadRow &row, DownloadRow::Button button);

// What a click on `button` does to `download`.
void press(Download *download, DownloadRow::Button button);

// "1.5 MB"-style sizes for the downloads window.
QString formatByteCount(qint64 bytes);

} // namespace quavrel
