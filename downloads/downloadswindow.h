// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/downloadrow.h"

#include <QWidget>

class QAbstractItemView;
class QListView;

namespace quavrel {

class Download;
class DownloadDelegate;
class DownloadListModel;
class DownloadManager;

// The list of downloads of this run, newest first. Not modal; it shows itself when a
// download starts. A line is drawn, not built of widgets, so a long session stays light.
// Its buttons answer the mouse, and the keyboard as a form's would: Tab and Shift+Tab go
// from button to button, Space or Enter presses the one that has the keyboard.
class DownloadsWindow : public QWidget {
    Q_OBJECT

public:
    explicit DownloadsWindow(DownloadManager *manager, QWidget *parent = nullptr);

    int rowCount() const;
    // Row 0 is the newest.
    Download *downloadAt(int row) const;
    int rowOf(const Download *download) const;
    // The list, and where a row's button is in its viewport.
    QAbstractItemView *list() const;
    QRect buttonRect(int row, DownloadRow::Button button) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveKeyboard(int step);
    void pressWithKeyboard();
    void followMouse(const QEvent *event);

    DownloadListModel *m_model;
    QListView *m_list;
    DownloadDelegate *m_delegate;
};

} // namespace quavrel
