// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloaddelegate.h"

#include "downloads/downloadlistmodel.h"
#include "downloads/plaintext.h"
#include "strings/uistrings.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <iterator>
#include <span>

namespace quavrel {

namespace {

// Margin is kept around the whole line. Spacing separates rows, columns, the text from the
// buttons, and one figure from the next.
constexpr int Margin = 9;
constexpr int Spacing = 6;

// This run's line: name and cancel; progress and the folder; size, speed, state and pause
// or retry. An earlier download's: name, details and state, beside its buttons in two
// columns.
struct LineGeometry {
    // Every rectangle is computed anew from the line's rectangle on each paint and each mouse
    // event, so painting and hit testing always agree.
    QRect name;
    QRect progress; // an earlier download's details
    QRect figures;  // size, speed and state, each as wide as its text
    // The rectangles are indexed by DownloadRow::Button. A button not placed for this kind of line
    // keeps an empty rectangle.
    QRect buttons[DownloadRow::ButtonCount];
};

// The buttons of an earlier download's line in the order they fill its columns.
constexpr DownloadRow::Button EarlierButtons[] = {DownloadRow::Open, DownloadRow::ShowInFolder,
                                                  DownloadRow::Retry, DownloadRow::Remove,
                                                  DownloadRow::DeleteFile, DownloadRow::Spectrum};

QStyle *styleOf(const QWidget *widget) {
    // Without a widget, the application's style and font are used.
    return widget ? widget->style() : QApplication::style();
}

// Wide enough for the longest label any button can have, so that the buttons of all lines
// stand in columns.
QSize buttonSize(const QWidget *widget) {
    const QFontMetrics metrics =
        widget ? widget->fontMetrics() : QFontMetrics(QApplication::font());
    QSize text;
    for (const char *label :
         {ui::CancelDownload, ui::PauseDownload, ui::ContinueDownload, ui::RetryDownload,
          ui::OpenFolder, ui::OpenFile, ui::ShowInFolder, ui::RemoveFromList, ui::DeleteSavedFile,
          ui::ShowSpectrum})
        text = text.expandedTo(metrics.size(Qt::TextShowMnemonic, QString::fromUtf8(label)));
    QStyleOptionButton option;
    option.fontMetrics = metrics;
    // The style adds its own bevel and padding around the text size.
    return styleOf(widget)->sizeFromContents(QStyle::CT_PushButton, &option, text, widget);
}

LineGeometry geometry(const QRect &line, const DownloadRow &row, const QWidget *widget) {
    const QSize button = buttonSize(widget);
    const QRect inner = line.adjusted(Margin, Margin, -Margin, -Margin);
    const int height = button.height();
    // top(place) gives the top of row `place`. For example, with inner.top() 9, a height of 30 and
    // spacing 6, place 2 gives 9 + 2·36 = 81.
    const auto top = [&](int place) { return inner.top() + place * (height + Spacing); };
    int columns = 1;
    if (row.earlier) {
        const int count = int(std::count_if(std::begin(EarlierButtons), std::end(EarlierButtons),
                                            [&](DownloadRow::Button b) { return row.shown[b]; }));
        // An earlier line with one shown button has one column, and two or more give two. With
        // none shown, there are no columns and the text takes the whole width.
        columns = qMin(count, 2);
    }
    const int left = inner.left();
    // For example, with inner.right() 490, buttons 100 wide and 2 columns, the text ends at 490 −
    // 212 = 278.
    const int textRight = inner.right() - columns * (button.width() + Spacing);
    // QRect's right edge is inclusive, hence the +1 after the spacing.
    const int buttonLeft = textRight + Spacing + 1;
    const auto text = [&](int place) {
        return QRect(QPoint(left, top(place)), QPoint(textRight, top(place) + height - 1));
    };

    LineGeometry g;
    g.name = text(0);
    g.figures = text(2);
    if (row.earlier) {
        g.progress = text(1);
        int slot = 0;
        for (const DownloadRow::Button shown : EarlierButtons) {
            if (!row.shown[shown])
                continue;
            // Slots fill row by row: slot 0 sits at column 0, row 0, slot 1 at column 1, row 0,
            // and slot 2 at column 0, row 1. Six buttons make three rows, which matches the three
            // rows in sizeHint.
            const QPoint at(buttonLeft + (slot % columns) * (button.width() + Spacing),
                            top(slot / columns));
            g.buttons[shown] = QRect(at, button);
            ++slot;
        }
        return g;
    }
    // The bar is half a row tall and centred. With a height of 30, 7 pixels come off the top and 7
    // off the bottom.
    g.progress = text(1).adjusted(0, height / 4, 0, -height / 4);
    g.buttons[DownloadRow::Cancel] = QRect(QPoint(buttonLeft, top(0)), button);
    // The two buttons share a place, and the row model decides which one is shown.
    g.buttons[DownloadRow::Spectrum] = g.buttons[DownloadRow::Cancel]; // one or the other
    g.buttons[DownloadRow::OpenFolder] = QRect(QPoint(buttonLeft, top(1)), button);
    // "暂停" and "重试" share a place; only one is shown at a time.
    g.buttons[DownloadRow::Pause] = QRect(QPoint(buttonLeft, top(2)), button);
    g.buttons[DownloadRow::Retry] = g.buttons[DownloadRow::Pause];
    return g;
}

// Plain text, on one line, whatever a server, a page or the library put in it; returns what
// was laid out of it. No character is narrower than a pixel: as many as the line has pixels
// are enough to fill it.
QString drawText(QPainter *painter, const QRect &rect, const QString &text,
                 Qt::TextElideMode mode) {
    // oneLinePart bounds the text by the rectangle's width. What it returns is then elided to fit
    // the pixels, so the drawn text may be shorter than the returned line.
    const QString line = oneLinePart(text, mode, rect.width());
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(line, mode, rect.width()));
    return line;
}

DownloadRow lineOf(const QModelIndex &index) {
    const auto *model = qobject_cast<const DownloadListModel *>(index.model());
    // An index from any other model yields an empty row, which paint skips.
    return model ? model->lineAt(index.row()) : DownloadRow();
}

bool isEmpty(const DownloadRow &row) {
    return row.name.isEmpty() && row.state.isEmpty();
}

} // namespace

void DownloadDelegate::setFocusButton(const QModelIndex &index, int button) {
    m_focusIndex = index;
    // An invalid index clears the focused button to -1.
    m_focusButton = index.isValid() ? button : -1;
}

bool DownloadDelegate::setHoverButton(const QModelIndex &index, int button) {
    const int hover = index.isValid() ? button : -1;
    // The return value tells the caller whether anything changed, so the caller can repaint only
    // then.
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

QRect DownloadDelegate::buttonRect(const QRect &line, const DownloadRow &row,
                                   DownloadRow::Button button, const QWidget *widget) {
    return geometry(line, row, widget).buttons[button];
}

QSize DownloadDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    const int height = buttonSize(option.widget).height();
    // The height holds three rows of buttons, the spacing between them, the margins, and one pixel
    // for the rule. For example, with a height of 30: 18 + 90 + 12 + 1 = 121.
    return {option.rect.width(), 2 * Margin + 3 * height + 2 * Spacing + 1};
}

void DownloadDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    const DownloadRow row = lineOf(index);
    if (isEmpty(row))
        return;
    const QWidget *widget = option.widget;
    QStyle *style = styleOf(widget);
    const LineGeometry g = geometry(option.rect, row, widget);

    painter->save();
    painter->setPen(option.palette.color(QPalette::Text));
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    // The name is elided in the middle so that both its start and its extension stay visible.
    drawText(painter, g.name, row.name, Qt::ElideMiddle);
    painter->setFont(option.font);
    QRect figure = g.figures;
    // An earlier download's state comes first: it has neither speed nor progress.
    const QString *const thisRun[] = {&row.size, &row.speed,   &row.state,
                                      &row.note, &row.quality, &row.warning};
    const QString *const earlier[] = {&row.state, &row.when, &row.size};
    const std::span<const QString *const> figures =
        row.earlier ? std::span<const QString *const>(earlier) : thisRun;
    for (const QString *text : figures) {
        // Empty figures are skipped, so they leave no gap.
        if (text->isEmpty())
            continue;
        // A song worse than asked for stands out.
        if (text == &row.warning)
            painter->setPen(option.palette.color(QPalette::Link));
        const QString line = drawText(painter, figure, *text, Qt::ElideRight);
        // The next figure starts after the width of the laid-out text plus two spacings.
        figure.setLeft(figure.left() + painter->fontMetrics().horizontalAdvance(line) +
                       2 * Spacing);
        // Figures stop once the line has no room left.
        if (figure.width() <= 0)
            break;
    }

    if (row.earlier) {
        // The text colour is set again before the details are drawn.
        painter->setPen(option.palette.color(QPalette::Text));
        drawText(painter, g.progress, row.details, Qt::ElideRight);
    } else {
        QStyleOptionProgressBar bar;
        bar.initFrom(widget);
        bar.rect = g.progress;
        bar.minimum = 0;
        // A maximum of 0 with a minimum of 0 makes the style draw a busy indicator instead of a
        // fill.
        bar.maximum = row.progressBusy ? 0 : DownloadRow::ProgressMaximum;
        bar.progress = row.progressBusy ? 0 : row.progress;
        bar.textVisible = false;
        bar.state |= QStyle::State_Horizontal;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }

    for (int i = 0; i < DownloadRow::ButtonCount; ++i) {
        const auto button = DownloadRow::Button(i);
        if (!row.shown[i])
            continue;
        QStyleOptionButton face;
        face.initFrom(widget);
        face.rect = g.buttons[i];
        face.text = buttonText(row, button);
        // initFrom copies the view's focus and hover. These are cleared so that only the button
        // the delegate tracks shows them.
        face.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        if (row.enabled[i]) {
            face.state |= QStyle::State_Enabled;
        } else {
            face.state &= ~QStyle::State_Enabled;
            // The disabled colour group greys the button's text.
            face.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        // The focus frame shows only while the view itself has focus.
        if (m_focusIndex == index && m_focusButton == i && widget && widget->hasFocus())
            face.state |= QStyle::State_HasFocus;
        if (m_hoverIndex == index && m_hoverButton == i && row.enabled[i])
            face.state |= QStyle::State_MouseOver;
        const bool held = m_pressedIndex == index && m_pressedButton == i && row.enabled[i];
        // A button looks pressed only while the press that began on it is held.
        face.state |= held ? QStyle::State_Sunken : QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &face, painter, widget);
    }

    // A rule between lines, as between the rows of a form.
    painter->setPen(option.palette.color(QPalette::Mid));
    // The rule lies on the line's last pixel, the one that sizeHint adds.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

bool DownloadDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                   const QStyleOptionViewItem &option, const QModelIndex &index) {
    const auto type = event->type();
    // Other events return false and are left to the view.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // Presses with any mouse button other than the left one are passed on.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const DownloadRow row = lineOf(index);
    const LineGeometry g = geometry(option.rect, row, option.widget);
    int hit = -1;
    for (int i = 0; i < DownloadRow::ButtonCount; ++i) {
        // A hit counts only on a shown and enabled button. Buttons that share a place are never
        // shown together, so at most one matches.
        if (row.shown[i] && row.enabled[i] && g.buttons[i].contains(mouse->position().toPoint()))
            hit = i;
    }
    // A press or a double-click records which button was hit. Returning true on a hit consumes the
    // event, so pressing a button does not change the view's selection.
    if (type != QEvent::MouseButtonRelease) {
        m_pressedIndex = index;
        m_pressedButton = hit;
        if (hit >= 0)
            setFocusButton(index, hit);
        return hit >= 0;
    }
    // A click is a press and a release on the same button.
    const bool clicked = hit >= 0 && m_pressedIndex == index && m_pressedButton == hit;
    // The press is forgotten on every left release, whether or not it made a click.
    m_pressedIndex = QPersistentModelIndex();
    m_pressedButton = -1;
    if (clicked)
        emit this->clicked(index, DownloadRow::Button(hit));
    return clicked;
}

} // namespace quavrel
