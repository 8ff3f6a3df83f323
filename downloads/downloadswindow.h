// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/downloadrow.h"
#include "downloads/failedlist.h"
#include "library/downloadrecord.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAbstractItemView;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace quavrel {

class Download;
class DownloadDelegate;
class DownloadListModel;
class DownloadManager;
class FailurePanel;

// The list of downloads of this run, newest first, and under them the earlier ones from the
// library, newest first; a filter box, "清除已完成" and "设置…" above, and, while songs have
// failed, the failures grouped by reason, to retry together or export. Not modal; it shows
// itself when a download starts. A line is drawn, not built of widgets, so a long session
// and a long library stay light. Its buttons answer the mouse, and the keyboard as a form's
// would: Tab and Shift+Tab go from button to button, Space or Enter presses the one that has
// the keyboard.
//
// It opens no library itself: it is given the earlier downloads and says, by its signals,
// what the user asked of them.
class DownloadsWindow : public QWidget {
    Q_OBJECT

public:
    // Shows the folder of a saved file, given the file's path.
    using FolderShower = std::function<void(const QString &filePath)>;
    // Completes what the window knows of a failed song of this run (its page, its title).
    using FailureDetails = std::function<void(const Download &download, FailedSong &song)>;
    // Where "导出…" writes; empty when the user chose nothing. A file dialog unless set.
    using ExportPathChooser = std::function<QString()>;

    explicit DownloadsWindow(DownloadManager *manager, QWidget *parent = nullptr);

    // The earlier downloads, newest first, in place of those given before.
    // See DownloadListModel: `more` when the library holds older ones, asked for by
    // moreHistoryRequested() as the list is scrolled to its end.
    void setHistory(const QList<DownloadRecord> &records, bool more = false);
    void appendHistory(const QList<DownloadRecord> &records, bool more);
    // For "在文件夹中显示" and a completed download's "打开文件夹"; the desktop's file
    // manager unless set.
    void setFolderShower(FolderShower shower);
    void setFailureDetails(FailureDetails details) { m_failureDetails = std::move(details); }
    void setExportPathChooser(ExportPathChooser chooser) { m_exportPath = std::move(chooser); }

    // The failed songs, this run's first (newest first), then the earlier ones.
    QList<FailedSong> failedSongs() const;
    FailurePanel *failurePanel() const { return m_failures; }
    // "全部重试" of a group, or of all when none is given: each song through its own retry.
    void retryFailed(std::optional<FailureGroup> group);
    // The failed list written to `path` as CSV; false and `why` when it could not be.
    bool exportFailedList(const QString &path, QString *why) const;

    // The lines shown, as far as the filter lets them through.
    int rowCount() const;
    // Row 0 is the newest of this run; null for an earlier download's line.
    Download *downloadAt(int row) const;
    // Null for a line of this run.
    const DownloadRecord *recordAt(int row) const;
    int rowOf(const Download *download) const;
    // The list, and where a row's button is in its viewport; null when the line has none.
    QAbstractItemView *list() const;
    QRect buttonRect(int row, DownloadRow::Button button) const;
    QLineEdit *filterBox() const { return m_filter; }
    QPushButton *clearFinishedButton() const { return m_clearFinished; }
    QPushButton *settingsButton() const { return m_settings; }
    // "上次有 N 首歌曲未完成" with "继续" and "放弃", above the list; hidden with no count.
    void offerUnfinished(int count);
    QWidget *unfinishedBar() const { return m_unfinishedBar; }
    QLabel *unfinishedLabel() const { return m_unfinishedLabel; }
    QPushButton *continueUnfinishedButton() const { return m_continueUnfinished; }
    QPushButton *abandonUnfinishedButton() const { return m_abandonUnfinished; }

signals:
    // "从列表中删除", and "删除文件" once the file is gone: the line is off the list already.
    void removeRequested(qint64 rowid);
    // "重试" on an earlier download; its line is off the list already.
    void retryRequested(const quavrel::DownloadRecord &record);
    // "清除已完成": the finished lines are off the list already.
    void clearFinishedRequested();
    void settingsRequested();
    // The list was scrolled to the end of the earlier downloads it has: older ones, please.
    void moreHistoryRequested();
    // "继续" or "放弃" of the songs the last run left unfinished; the offer is gone already.
    void continueUnfinishedRequested();
    void abandonUnfinishedRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void moveKeyboard(int step);
    void pressWithKeyboard();
    void followMouse(const QEvent *event);
    void press(int row, DownloadRow::Button button);
    void pressEarlier(const DownloadRecord &record, DownloadRow::Button button);
    void showFolder(const QString &filePath);
    void deleteFile(const DownloadRecord &record);
    void showFailures();
    // Keeps the failed ones among earlier downloads just listed, for the groups.
    void noteEarlierFailed(const QList<DownloadRecord> &records);
    void chooseExport();

    DownloadListModel *m_model;
    QLineEdit *m_filter;
    QPushButton *m_clearFinished;
    QPushButton *m_settings;
    QWidget *m_unfinishedBar;
    QLabel *m_unfinishedLabel;
    QPushButton *m_continueUnfinished;
    QPushButton *m_abandonUnfinished;
    QListView *m_list;
    DownloadDelegate *m_delegate;
    FolderShower m_folderShower;
    QPointer<DownloadManager> m_manager;
    FailurePanel *m_failures;
    QList<DownloadRecord> m_earlierFailed; // newest first
    QTimer m_failuresDue; // many changes at once count the failures once
    FailureDetails m_failureDetails;
    ExportPathChooser m_exportPath;
};

} // namespace quavrel
