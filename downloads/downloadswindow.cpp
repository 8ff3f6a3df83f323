// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadswindow.h"

#include "downloads/downloaddelegate.h"
#include "downloads/downloadlistmodel.h"
#include "downloads/downloadmanager.h"
#include "strings/uistrings.h"

#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace quavrel {

DownloadsWindow::DownloadsWindow(DownloadManager *manager, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(new DownloadListModel(this))
    , m_list(new QListView(this))
    , m_delegate(new DownloadDelegate(m_list)) {
    setWindowTitle(QString::fromUtf8(ui::DownloadsCaption));
    resize(460, 320);

    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_list->viewport()->setMouseTracking(true);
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
    connect(manager, &DownloadManager::downloadAdded, this, [this](Download *download) {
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

QAbstractItemView *DownloadsWindow::list() const {
    return m_list;
}

QRect DownloadsWindow::buttonRect(int row, DownloadRow::Button button) const {
    const QRect line = m_list->visualRect(m_model->index(row));
    return line.isValid() ? DownloadDelegate::buttonRect(line, button, m_list) : QRect();
}

bool DownloadsWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_list->viewport())
        followMouse(event);
    if (watched != m_list || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Tab:
        moveKeyboard(1);
        return true;
    case Qt::Key_Backtab:
        moveKeyboard(-1);
        return true;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressWithKeyboard();
        return true;
    default:
        return false;
    }
}

namespace {

// The buttons of a line from top to bottom.
constexpr DownloadRow::Button KeyboardOrder[] = {DownloadRow::Cancel, DownloadRow::OpenFolder,
                                                 DownloadRow::Pause, DownloadRow::Retry};
constexpr int PerRow = int(std::size(KeyboardOrder));

} // namespace

// To the next button that can be pressed, line after line, round to the first again.
void DownloadsWindow::moveKeyboard(int step) {
    const int places = m_model->rowCount() * PerRow;
    if (places == 0)
        return;
    int place = step > 0 ? -1 : places;
    if (const QModelIndex index = m_delegate->focusIndex(); index.isValid()) {
        const auto *at = std::find(std::begin(KeyboardOrder), std::end(KeyboardOrder),
                                   DownloadRow::Button(m_delegate->focusButton()));
        place = index.row() * PerRow + int(at - std::begin(KeyboardOrder));
    }
    for (int tried = 0; tried < places; ++tried) {
        place = (place + step + places) % places;
        const int row = place / PerRow;
        const DownloadRow::Button button = KeyboardOrder[place % PerRow];
        const DownloadRow shown = DownloadRow::of(*m_model->downloadAt(row));
        if (shown.shown[button] && shown.enabled[button]) {
            m_delegate->setFocusButton(m_model->index(row), button);
            m_list->scrollTo(m_model->index(row));
            m_list->viewport()->update();
            return;
        }
    }
}

// Lights the button under the mouse; lets go of a button held when the mouse is let go
// outside the lines.
void DownloadsWindow::followMouse(const QEvent *event) {
    QModelIndex index;
    int button = -1;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        const QPoint at = static_cast<const QMouseEvent *>(event)->position().toPoint();
        index = m_list->indexAt(at);
        if (event->type() == QEvent::MouseButtonRelease && !index.isValid())
            m_delegate->releaseOutside();
        if (!index.isValid())
            break;
        const DownloadRow shown = DownloadRow::of(*m_model->downloadAt(index.row()));
        for (int i = 0; i < DownloadRow::ButtonCount; ++i) {
            if (shown.shown[i] && buttonRect(index.row(), DownloadRow::Button(i)).contains(at))
                button = i;
        }
        break;
    }
    case QEvent::Leave:
        break;
    default:
        return;
    }
    if (m_delegate->setHoverButton(index, button))
        m_list->viewport()->update();
}

void DownloadsWindow::pressWithKeyboard() {
    const QModelIndex index = m_delegate->focusIndex();
    Download *download = m_model->downloadAt(index.isValid() ? index.row() : -1);
    if (!download)
        return;
    const auto button = DownloadRow::Button(m_delegate->focusButton());
    const DownloadRow shown = DownloadRow::of(*download);
    if (shown.shown[button] && shown.enabled[button])
        press(download, button);
    m_list->viewport()->update();
}

} // namespace quavrel
