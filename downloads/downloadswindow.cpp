#include "downloads/downloadswindow.h"

#include "downloads/downloadmanager.h"
#include "downloads/downloadrow.h"
#include "strings/uistrings.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quavrel {

DownloadsWindow::DownloadsWindow(DownloadManager *manager, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_rows(new QVBoxLayout) {
    setWindowTitle(QString::fromUtf8(ui::DownloadsCaption));
    resize(460, 320);

    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->addLayout(m_rows);
    listLayout->addStretch();

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    for (Download *download : manager->downloads())
        addDownload(download);
    connect(manager, &DownloadManager::downloadStarted, this, [this](Download *download) {
        addDownload(download);
        show();
        raise();
    });
}

QList<DownloadRow *> DownloadsWindow::rows() const {
    QList<DownloadRow *> rows;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto *row = qobject_cast<DownloadRow *>(m_rows->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

void DownloadsWindow::addDownload(Download *download) {
    auto *row = new DownloadRow(download);
    if (m_rows->count() > 0) {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        m_rows->insertWidget(0, line);
    }
    m_rows->insertWidget(0, row);
}

} // namespace quavrel
