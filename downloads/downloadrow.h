#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quavrel {

class Download;

// One line of the downloads window: name, progress, size, speed, state and its buttons.
class DownloadRow : public QWidget {
    Q_OBJECT

public:
    explicit DownloadRow(Download *download, QWidget *parent = nullptr);

    Download *download() const { return m_download; }

private:
    void showProgress();
    void showState();

    Download *m_download;
    QLabel *m_name;
    QProgressBar *m_progress;
    QLabel *m_size;
    QLabel *m_speed;
    QLabel *m_state;
    QPushButton *m_cancel;
    QPushButton *m_openFolder;
};

// "1.5 MB"-style sizes for the downloads window.
QString formatByteCount(qint64 bytes);

} // namespace quavrel
