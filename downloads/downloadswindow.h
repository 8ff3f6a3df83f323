#pragma once

#include "downloads/downloadrow.h"

#include <QWidget>

class QListView;

namespace quavrel {

class Download;
class DownloadListModel;
class DownloadManager;

// The list of downloads of this run, newest first. Not modal; it shows itself when a
// download starts. A line is drawn, not built of widgets, so a long session stays light.
class DownloadsWindow : public QWidget {
    Q_OBJECT

public:
    explicit DownloadsWindow(DownloadManager *manager, QWidget *parent = nullptr);

    int rowCount() const;
    // Row 0 is the newest.
    Download *downloadAt(int row) const;
    int rowOf(const Download *download) const;
    // Where the list is drawn, and where a row's button is in it.
    QWidget *listArea() const;
    QRect buttonRect(int row, DownloadRow::Button button) const;

private:
    DownloadListModel *m_model;
    QListView *m_list;
};

} // namespace quavrel
