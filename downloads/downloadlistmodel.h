// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/downloadrow.h"
#include "library/downloadrecord.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

namespace quavrel {

class Download;

// The lines of the downloads window: the downloads of this run, newest first, then the
// earlier ones from the library, newest first, as far as the filter lets them through.
// However often the engine reports, progress is passed on at most ten times a second.
//
// Earlier downloads may be many: setting them copies them and nothing more, filtering
// looks at their texts in memory, and a file is looked for on disk only when its line is
// drawn or asked for, once until forgetFiles().
class DownloadListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The Download of a row; null for an earlier download's.
    static constexpr int DownloadRole = Qt::UserRole + 1;

    explicit DownloadListModel(QObject *parent = nullptr);

    void add(Download *download);
    // In place of those set before; given newest first. `more`: the library holds older
    // ones, asked for by moreHistoryWanted() as the list is scrolled to its end.
    void setHistory(const QList<DownloadRecord> &records, bool more = false);
    // Older ones after those there are, as asked for; `more` as above. Taken only while
    // nothing is filtered (what is filtered comes whole from the library).
    void appendHistory(const QList<DownloadRecord> &records, bool more);
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // Shows only the lines matchesFilter() takes.
    void setFilter(const QString &filter);
    // Takes the finished lines off: the earlier downloads neither running nor interrupted,
    // and this run's completed, failed or cancelled. The downloads themselves stay.
    void clearFinished();
    // Takes the line of an earlier download off; false when no line shows it.
    bool removeRecord(const DownloadRecord &record);
    // Files are looked for again as their lines are drawn.
    void forgetFiles();

    Download *downloadAt(int row) const;
    // Null for a line of this run.
    const DownloadRecord *recordAt(int row) const;
    // What the line of `row` shows; an empty row past the end.
    DownloadRow lineAt(int row) const;
    // -1 when no line shows it.
    int rowOf(const Download *download) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void moreHistoryWanted();

private:
    enum FileLook : qint8 { NotLooked, There, Gone };

    bool fileThere(int record) const;
    void refilter(bool narrowing);
    void changed(const Download *download);
    void onProgress(const Download *download);

    QList<Download *> m_downloads;            // oldest first
    QHash<const Download *, int> m_positions; // in m_downloads
    QSet<const Download *> m_cleared;         // taken off the list by clearFinished()
    QList<int> m_shownDownloads;              // positions in m_downloads, newest first
    QList<DownloadRecord> m_history;          // newest first
    mutable QList<FileLook> m_files;          // of m_history, the same positions
    QList<int> m_shownHistory;                // positions in m_history, in order
    QString m_filter;
    bool m_moreHistory = false; // the library holds older ones
    bool m_fetching = false;    // asked for, not come yet
    QSet<const Download *> m_progressed; // since the last time progress was passed on
    QTimer m_progressThrottle;
};

} // namespace quavrel
