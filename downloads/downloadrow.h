#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quavrel {

class Download;

// One line of the downloads window: name, progress, size, speed, state and its buttons.
// However often the engine reports, progress is drawn at most ten times a second.
class DownloadRow : public QWidget {
    Q_OBJECT

public:
    explicit DownloadRow(Download *download, QWidget *parent = nullptr);

    Download *download() const { return m_download; }

private:
    void onProgressChanged();
    void showProgress();
    void showState();
    QString stateText() const;

    Download *m_download;
    QLabel *m_name;
    QProgressBar *m_progress;
    QLabel *m_size;
    QLabel *m_speed;
    QLabel *m_state;
    QPushButton *m_cancel;
    QPushButton *m_pause;
    QPushButton *m_retry;
    QPushButton *m_openFolder;
    QTimer m_progressThrottle;
    bool m_progressPending = false;
};

// "1.5 MB"-style sizes for the downloads window.
QString formatByteCount(qint64 bytes);

} // namespace quavrel
