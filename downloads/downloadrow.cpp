#include "downloads/downloadrow.h"

#include "downloads/download.h"
#include "strings/uistrings.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace quavrel {

namespace {

constexpr int ProgressIntervalMs = 100;

} // namespace

QString formatByteCount(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char *const Units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(Units[unit]));
}

DownloadRow::DownloadRow(Download *download, QWidget *parent)
    : QWidget(parent)
    , m_download(download)
    , m_name(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_size(new QLabel(this))
    , m_speed(new QLabel(this))
    , m_state(new QLabel(this))
    , m_cancel(new QPushButton(QString::fromUtf8(ui::CancelDownload), this))
    , m_pause(new QPushButton(QString::fromUtf8(ui::PauseDownload), this))
    , m_retry(new QPushButton(QString::fromUtf8(ui::RetryDownload), this))
    , m_openFolder(new QPushButton(QString::fromUtf8(ui::OpenFolder), this)) {
    m_name->setObjectName(QStringLiteral("name"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_size->setObjectName(QStringLiteral("size"));
    m_speed->setObjectName(QStringLiteral("speed"));
    m_state->setObjectName(QStringLiteral("state"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_pause->setObjectName(QStringLiteral("pause"));
    m_retry->setObjectName(QStringLiteral("retry"));
    m_openFolder->setObjectName(QStringLiteral("openFolder"));

    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A caller's label is a page's text: never read as markup.
    m_name->setTextFormat(Qt::PlainText);
    m_progress->setTextVisible(false);

    auto *layout = new QGridLayout(this);
    layout->addWidget(m_name, 0, 0, 1, 3);
    layout->addWidget(m_cancel, 0, 3);
    layout->addWidget(m_progress, 1, 0, 1, 3);
    layout->addWidget(m_openFolder, 1, 3);
    layout->addWidget(m_size, 2, 0);
    layout->addWidget(m_speed, 2, 1);
    layout->addWidget(m_state, 2, 2);
    // One of the two at a time: "暂停"/"继续" while running, "重试" once failed.
    layout->addWidget(m_pause, 2, 3);
    layout->addWidget(m_retry, 2, 3);
    layout->setColumnStretch(2, 1);

    m_progressThrottle.setSingleShot(true);
    m_progressThrottle.setInterval(ProgressIntervalMs);
    connect(&m_progressThrottle, &QTimer::timeout, this, [this] {
        if (m_progressPending)
            onProgressChanged();
    });

    connect(m_cancel, &QPushButton::clicked, download, &Download::cancel);
    connect(m_pause, &QPushButton::clicked, download, [download] {
        if (download->isPaused())
            download->resume();
        else
            download->pause();
    });
    connect(m_retry, &QPushButton::clicked, download, &Download::retry);
    connect(m_openFolder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_download->folder())); });
    connect(download, &Download::progressChanged, this, &DownloadRow::onProgressChanged);
    connect(download, &Download::stateChanged, this, &DownloadRow::showState);
    showState();
}

void DownloadRow::onProgressChanged() {
    if (m_progressThrottle.isActive()) {
        m_progressPending = true;
        return;
    }
    m_progressPending = false;
    showProgress();
    m_progressThrottle.start();
}

void DownloadRow::showProgress() {
    const qint64 received = m_download->receivedBytes();
    const qint64 total = m_download->totalBytes();
    if (total > 0) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(qBound(qint64(0), received * 1000 / total, qint64(1000))));
    } else if (m_download->isRunning() && !m_download->isQueued()) {
        m_progress->setRange(0, 0);
    }
    m_size->setText(formatByteCount(received) + QStringLiteral(" / ") +
                    (total >= 0 ? formatByteCount(total) : QString::fromUtf8(ui::UnknownSize)));
    const bool moving = m_download->isRunning() && !m_download->isQueued() &&
                        !m_download->isPaused() && !m_download->isReconnecting();
    m_speed->setText(moving ? formatByteCount(m_download->bytesPerSecond()) + QStringLiteral("/s")
                            : QString());
}

QString DownloadRow::stateText() const {
    switch (m_download->state()) {
    case Download::State::Running:
        if (m_download->isQueued())
            return QString::fromUtf8(ui::Queued);
        if (m_download->isPaused())
            return QString::fromUtf8(ui::Paused);
        if (m_download->isReconnecting())
            return QString::fromUtf8(ui::Reconnecting);
        return QString::fromUtf8(ui::Running);
    case Download::State::Completed:
        return QString::fromUtf8(ui::Completed);
    case Download::State::Failed:
        return QString::fromUtf8(ui::FailedBecause) + m_download->failureReason();
    case Download::State::Cancelled:
        return QString::fromUtf8(ui::Cancelled);
    }
    return {};
}

void DownloadRow::showState() {
    // The server's name once known, before it the caller's.
    m_name->setText(m_download->fileName().isEmpty() ? m_download->label()
                                                     : m_download->fileName());
    m_state->setText(stateText());
    if (m_download->state() == Download::State::Completed) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(1000);
    }
    if (!m_download->isRunning() && m_progress->maximum() == 0)
        m_progress->setRange(0, 1000);
    m_cancel->setEnabled(m_download->isRunning());
    m_pause->setText(
        QString::fromUtf8(m_download->isPaused() ? ui::ContinueDownload : ui::PauseDownload));
    m_pause->setVisible(m_download->isRunning() && !m_download->isQueued());
    m_pause->setEnabled(m_download->request() != nullptr);
    m_retry->setVisible(m_download->canRetry());
    showProgress();
}

} // namespace quavrel
