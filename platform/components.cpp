// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/components.h"

#include "platform/browserview.h"
#include "platform/gbktext.h"
#include "strings/utf8.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <array>

namespace quavrel {

namespace {

// Indexed by the MousePointer value after writeWidgetProperty clamps it to 0..7; values 0 and 1
// both give the arrow.
constexpr std::array<Qt::CursorShape, 8> Pointers = {
    Qt::ArrowCursor, Qt::ArrowCursor,   Qt::CrossCursor,        Qt::IBeamCursor,
    Qt::WaitCursor,  Qt::SizeAllCursor, Qt::PointingHandCursor, Qt::ForbiddenCursor,
};

// Dynamic Qt properties keep the Tag text and the pointer number on the widget itself, so
// readWidgetProperty can give them back later; a pointer never set reads back as 0.
const char *const TagProperty = "quavrelTag";
const char *const PointerProperty = "quavrelPointer";

// Builds only the bare widget; name, geometry, focus and the template's properties are applied
// afterwards by createComponent.
QWidget *makeWidget(const ComponentTemplate &tmpl, QWidget *window) {
    switch (tmpl.kind) {
    case ComponentKind::HtmlViewer:
        return new BrowserView(window);
    case ComponentKind::RadioBox: {
        auto *radio = new QRadioButton(utf8(tmpl.caption), window);
        radio->setChecked(tmpl.selected);
        return radio;
    }
    case ComponentKind::Button: {
        auto *button = new QPushButton(utf8(tmpl.caption), window);
        // Neither auto-default nor default, so pressing Enter in the window does not click this
        // button.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case ComponentKind::GroupBox: {
        return new QGroupBox(utf8(tmpl.caption), window);
    }
    }
    return nullptr;
}

} // namespace

QWidget *createComponent(const ComponentTemplate &tmpl, QWidget *window) {
    QWidget *widget = makeWidget(tmpl, window);
    widget->setObjectName(utf8(tmpl.name));
    widget->setGeometry(tmpl.left, tmpl.top, tmpl.width, tmpl.height);
    widget->setFocusPolicy(tmpl.tabStop ? Qt::StrongFocus : Qt::NoFocus);
    if (tmpl.kind == ComponentKind::GroupBox)
        widget->lower(); // it only frames the components drawn over it
    // A local copy gives writeWidgetProperty a non-null kind, which marks the widget as a
    // component and not a window.
    const ComponentKind kind = tmpl.kind;
    // Written after geometry, so a Left or Width among the template's properties overrides the
    // template position; HtmlViewer properties reach BrowserView::writeProperty this way.
    for (const PropertySetting &setting : tmpl.properties)
        writeWidgetProperty(widget, &kind, setting.property, setting.value);
    return widget;
}

// A null kind means a top-level window: its rectangle is the outer frame, and only the shared
// numbered properties apply to it.
PropertyValue readWidgetProperty(const QWidget *widget, const ComponentKind *kind, int property) {
    // A window's position and size are those of its outer frame.
    const QRect rect = kind ? widget->geometry() : widget->frameGeometry();
    switch (property) {
    case PropLeft:
        return rect.x();
    case PropTop:
        return rect.y();
    case PropWidth:
        return rect.width();
    case PropHeight:
        return rect.height();
    case PropTag:
        return toGbk(widget->property(TagProperty).toString());
    case PropVisible:
        return widget->isVisible();
    case PropDisable:
        return !widget->isEnabled();
    case PropMousePointer:
        return widget->property(PointerProperty).toInt();
    default:
        break;
    }
    if (!kind)
        return {};
    if (*kind == ComponentKind::RadioBox && property == RadioBoxSelected)
        return static_cast<const QRadioButton *>(widget)->isChecked() ? 1 : 0;
    // Every other number goes to BrowserView, which returns an empty value for numbers it does not
    // know.
    if (*kind == ComponentKind::HtmlViewer)
        return static_cast<const BrowserView *>(widget)->readProperty(property);
    return {};
}

void writeWidgetProperty(QWidget *widget, const ComponentKind *kind, int property,
                         const PropertyValue &value) {
    QRect rect = kind ? widget->geometry() : widget->frameGeometry();
    switch (property) {
    case PropLeft:
    case PropTop:
        // Only the named coordinate changes: Left 40 on a widget at (10, 20) moves it to (40, 20).
        rect.moveTo(property == PropLeft ? toInt(value) : rect.x(),
                    property == PropTop ? toInt(value) : rect.y());
        widget->move(rect.topLeft());
        return;
    case PropWidth:
    case PropHeight: {
        // For a window the given size is the outer one, so the frame's extra width and height come
        // off before the client size is fixed: Width 400 with an 8-pixel frame difference fixes a
        // client width of 392, and the user can no longer resize it.
        const QSize frame = kind ? QSize() : widget->frameGeometry().size() - widget->size();
        QSize size = rect.size();
        (property == PropWidth ? size.rwidth() : size.rheight()) = toInt(value);
        if (kind)
            widget->resize(size);
        else
            widget->setFixedSize(size - frame);
        return;
    }
    case PropTag:
        widget->setProperty(TagProperty, fromGbk(toText(value)));
        return;
    case PropVisible:
        widget->setVisible(toBool(value));
        return;
    case PropDisable:
        widget->setEnabled(!toBool(value));
        return;
    case PropMousePointer: {
        // Out-of-range numbers are clamped rather than refused: -3 gives 0 and 12 gives 7.
        const int pointer = std::clamp(toInt(value), 0, 7);
        widget->setProperty(PointerProperty, pointer);
        widget->setCursor(Pointers[static_cast<size_t>(pointer)]);
        return;
    }
    default:
        break;
    }
    // Kind-specific numbers apply only to components; on a window they do nothing.
    if (!kind)
        return;
    if (*kind == ComponentKind::RadioBox && property == RadioBoxSelected)
        static_cast<QRadioButton *>(widget)->setChecked(toBool(value));
    else if (*kind == ComponentKind::HtmlViewer)
        static_cast<BrowserView *>(widget)->writeProperty(property, value);
}

} // namespace quavrel
