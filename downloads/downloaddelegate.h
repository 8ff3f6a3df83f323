// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/downloadrow.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace quavrel {

// Draws a line of the downloads window, as the widgets of a form would look: the name in
// bold, a progress bar (an earlier download: its album and quality), size, speed and
// state, and its buttons, which answer the mouse. One delegate draws every line of a
// DownloadListModel, so a line costs no widget of its own.
class DownloadDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where `button` is drawn in a line showing `row` and occupying `line` of `widget`; an
    // earlier download's line places only the buttons it shows, null for the others.
    static QRect buttonRect(const QRect &line, const DownloadRow &row, DownloadRow::Button button,
                            const QWidget *widget);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The button that has the keyboard, framed while the list has it; -1 for none.
    void setFocusButton(const QModelIndex &index, int button);
    QModelIndex focusIndex() const { return m_focusIndex; }
    int focusButton() const { return m_focusButton; }
    // The button under the mouse, lit as a form's would be; -1 for none. True if it changed.
    bool setHoverButton(const QModelIndex &index, int button);
    // The mouse was let go outside every line: no button stays held.
    void releaseOutside();

signals:
    // A press and a release on the same button of the line at `index`.
    void clicked(const QModelIndex &index, quavrel::DownloadRow::Button button);

private:
    // The button under the mouse while its button is held, if any.
    QPersistentModelIndex m_pressedIndex;
    int m_pressedButton = -1;
    QPersistentModelIndex m_focusIndex;
    int m_focusButton = -1;
    QPersistentModelIndex m_hoverIndex;
    int m_hoverButton = -1;
};

} // namespace quavrel
