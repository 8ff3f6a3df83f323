#pragma once

#include <QWidget>

class QVBoxLayout;

namespace quavrel {

class Download;
class DownloadManager;
class DownloadRow;

// The list of downloads of this run, newest first. Not modal; it shows itself when a
// download starts.
class DownloadsWindow : public QWidget {
    Q_OBJECT

public:
    explicit DownloadsWindow(DownloadManager *manager, QWidget *parent = nullptr);

    QList<DownloadRow *> rows() const;

private:
    void addDownload(Download *download);

    QVBoxLayout *m_rows;
};

} // namespace quavrel
