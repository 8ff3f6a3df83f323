// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloaddelegate.h"

#include "downloads/download.h"
#include "downloads/downloadlistmodel.h"
#include "strings/uistrings.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>

namespace quavrel {

namespace {

constexpr int Margin = 9;
constexpr int Spacing = 6;

// Name and cancel; progress and the folder; size, speed, state and pause or retry.
struct LineGeometry {
    QRect name;
    QRect progress;
    QRect figures; // size, speed and state, each as wide as its text
    QRect buttons[DownloadRow::ButtonCount];
};

QStyle *styleOf(const QWidget *widget) {
    return widget ? widget->style() : QApplication::style();
}

// Wide enough for the longest label any button can have.
QSize buttonSize(const QWidget *widget) {
    const QFontMetrics metrics =
        widget ? widget->fontMetrics() : QFontMetrics(QApplication::font());
    QSize text;
    for (const char *label : {ui::CancelDownload, ui::PauseDownload, ui::ContinueDownload,
                              ui::RetryDownload, ui::OpenFolder})
        text = text.expandedTo(metrics.size(Qt::TextShowMnemonic, QString::fromUtf8(label)));
    QStyleOptionButton option;
    option.fontMetrics = metrics;
    return styleOf(widget)->sizeFromContents(QStyle::CT_PushButton, &option, text, widget);
}

LineGeometry geometry(const QRect &line, const QWidget *widget) {
    const QSize button = buttonSize(widget);
    const QRect inner = line.adjusted(Margin, Margin, -Margin, -Margin);
    const int height = button.height();
    const int left = inner.left();
    const int textRight = inner.right() - button.width() - Spacing;
    const int buttonLeft = textRight + Spacing + 1;
    LineGeometry g;
    for (int i = 0; i < 3; ++i) {
        const int top = inner.top() + i * (height + Spacing);
        const QRect text(QPoint(left, top), QPoint(textRight, top + height - 1));
        const QRect buttonRect(QPoint(buttonLeft, top), button);
        if (i == 0) {
            g.name = text;
            g.buttons[DownloadRow::Cancel] = buttonRect;
        } else if (i == 1) {
            g.progress = text.adjusted(0, height / 4, 0, -height / 4);
            g.buttons[DownloadRow::OpenFolder] = buttonRect;
        } else {
            g.figures = text;
            g.buttons[DownloadRow::Pause] = buttonRect;
            g.buttons[DownloadRow::Retry] = buttonRect;
        }
    }
    return g;
}

void drawText(QPainter *painter, const QRect &rect, const QString &text, Qt::TextElideMode mode) {
    // Plain text, whatever a server or a page put in it.
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(text, mode, rect.width()));
}

Download *downloadOf(const QModelIndex &index) {
    return index.data(DownloadListModel::DownloadRole).value<Download *>();
}

} // namespace

void DownloadDelegate::setFocusButton(const QModelIndex &index, int button) {
    m_focusIndex = index;
    m_focusButton = index.isValid() ? button : -1;
}

bool DownloadDelegate::setHoverButton(const QModelIndex &index, int button) {
    const int hover = index.isValid() ? button : -1;
    if (m_hoverIndex == index && m_hoverButton == hover)
        return false;
    m_hoverIndex = index;
    m_hoverButton = hover;
    return true;
}

void DownloadDelegate::releaseOutside() {
    m_pressedIndex = QPersistentModelIndex();
    m_pressedButton = -1;
}

QRect DownloadDelegate::buttonRect(const QRect &line, DownloadRow::Button button,
                                   const QWidget *widget) {
    return geometry(line, widget).buttons[button];
}

QSize DownloadDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    const int height = buttonSize(option.widget).height();
    return {option.rect.width(), 2 * Margin + 3 * height + 2 * Spacing + 1};
}

void DownloadDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    const Download *download = downloadOf(index);
    if (!download)
        return;
    const DownloadRow row = DownloadRow::of(*download);
    const QWidget *widget = option.widget;
    QStyle *style = styleOf(widget);
    const LineGeometry g = geometry(option.rect, widget);

    painter->save();
    painter->setPen(option.palette.color(QPalette::Text));
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    drawText(painter, g.name, row.name, Qt::ElideMiddle);
    painter->setFont(option.font);
    QRect figure = g.figures;
    for (const QString *text : {&row.size, &row.speed, &row.state, &row.quality, &row.warning}) {
        if (text->isEmpty())
            continue;
        // A song worse than asked for stands out.
        if (text == &row.warning)
            painter->setPen(option.palette.color(QPalette::Link));
        drawText(painter, figure, *text, Qt::ElideRight);
        figure.setLeft(figure.left() + painter->fontMetrics().horizontalAdvance(*text) +
                       2 * Spacing);
        if (figure.width() <= 0)
            break;
    }

    QStyleOptionProgressBar bar;
    bar.initFrom(widget);
    bar.rect = g.progress;
    bar.minimum = 0;
    bar.maximum = row.progressBusy ? 0 : DownloadRow::ProgressMaximum;
    bar.progress = row.progressBusy ? 0 : row.progress;
    bar.textVisible = false;
    bar.state |= QStyle::State_Horizontal;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);

    for (int i = 0; i < DownloadRow::ButtonCount; ++i) {
        const auto button = DownloadRow::Button(i);
        // "暂停" and "重试" share a place; only one is shown at a time.
        if (!row.shown[i])
            continue;
        QStyleOptionButton face;
        face.initFrom(widget);
        face.rect = g.buttons[i];
        face.text = buttonText(row, button);
        face.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        if (row.enabled[i]) {
            face.state |= QStyle::State_Enabled;
        } else {
            face.state &= ~QStyle::State_Enabled;
            face.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        if (m_focusIndex == index && m_focusButton == i && widget && widget->hasFocus())
            face.state |= QStyle::State_HasFocus;
        if (m_hoverIndex == index && m_hoverButton == i && row.enabled[i])
            face.state |= QStyle::State_MouseOver;
        const bool held = m_pressedIndex == index && m_pressedButton == i && row.enabled[i];
        face.state |= held ? QStyle::State_Sunken : QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &face, painter, widget);
    }

    // A rule between lines, as between the rows of a form.
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

bool DownloadDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                   const QStyleOptionViewItem &option, const QModelIndex &index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    Download *download = downloadOf(index);
    if (!download)
        return false;
    const DownloadRow row = DownloadRow::of(*download);
    const LineGeometry g = geometry(option.rect, option.widget);
    int hit = -1;
    for (int i = 0; i < DownloadRow::ButtonCount; ++i) {
        if (row.shown[i] && row.enabled[i] && g.buttons[i].contains(mouse->position().toPoint()))
            hit = i;
    }
    if (type != QEvent::MouseButtonRelease) {
        m_pressedIndex = index;
        m_pressedButton = hit;
        if (hit >= 0)
            setFocusButton(index, hit);
        return hit >= 0;
    }
    // A click is a press and a release on the same button.
    const bool clicked = hit >= 0 && m_pressedIndex == index && m_pressedButton == hit;
    m_pressedIndex = QPersistentModelIndex();
    m_pressedButton = -1;
    if (clicked)
        press(download, DownloadRow::Button(hit));
    return clicked;
}

} // namespace quavrel
