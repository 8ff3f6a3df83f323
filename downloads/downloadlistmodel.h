// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>

namespace quavrel {

class Download;

// The downloads of this run, newest first, for the downloads window. However often the
// engine reports, progress is passed on at most ten times a second.
class DownloadListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The Download of a row.
    static constexpr int DownloadRole = Qt::UserRole + 1;

    explicit DownloadListModel(QObject *parent = nullptr);

    void add(Download *download);
    Download *downloadAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void changed(const Download *download);
    void onProgress(const Download *download);

    QList<Download *> m_downloads;            // oldest first
    QHash<const Download *, int> m_positions; // in m_downloads
    QSet<const Download *> m_progressed;      // since the last time progress was passed on
    QTimer m_progressThrottle;
};

} // namespace quavrel
