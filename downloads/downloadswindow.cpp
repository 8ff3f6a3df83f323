#include "downloads/downloadswindow.h"

#include "downloads/downloaddelegate.h"
#include "downloads/downloadlistmodel.h"
#include "downloads/downloadmanager.h"
#include "strings/uistrings.h"

#include <QListView>
#include <QVBoxLayout>

namespace quavrel {

DownloadsWindow::DownloadsWindow(DownloadManager *manager, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(new DownloadListModel(this))
    , m_list(new QListView(this)) {
    setWindowTitle(QString::fromUtf8(ui::DownloadsCaption));
    resize(460, 320);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new DownloadDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // Drawn like a form, not like a list of items.
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    for (Download *download : manager->downloads())
        m_model->add(download);
    connect(manager, &DownloadManager::downloadStarted, this, [this](Download *download) {
        m_model->add(download);
        show();
        raise();
    });
}

int DownloadsWindow::rowCount() const {
    return m_model->rowCount();
}

Download *DownloadsWindow::downloadAt(int row) const {
    return m_model->downloadAt(row);
}

int DownloadsWindow::rowOf(const Download *download) const {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->downloadAt(row) == download)
            return row;
    }
    return -1;
}

QWidget *DownloadsWindow::listArea() const {
    return m_list->viewport();
}

QRect DownloadsWindow::buttonRect(int row, DownloadRow::Button button) const {
    const QRect line = m_list->visualRect(m_model->index(row));
    return line.isValid() ? DownloadDelegate::buttonRect(line, button, m_list) : QRect();
}

} // namespace quavrel
