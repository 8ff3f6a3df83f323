// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runtimewindow.h"

#include "platform/windowtemplate.h"
#include "strings/utf8.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>

namespace quavrel {

namespace {

Qt::WindowFlags flagsFor(const WindowTemplate &tmpl) {
    Qt::WindowFlags flags = tmpl.titleBar == TitleBar::Tool ? Qt::Tool : Qt::Window;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowCloseButtonHint;
    if (tmpl.alwaysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

} // namespace

RuntimeWindow::RuntimeWindow(const WindowTemplate &tmpl)
    : QWidget(nullptr, flagsFor(tmpl))
    , m_template(tmpl) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(utf8(tmpl.caption));
    setObjectName(utf8(tmpl.name));
    setFixedSize(tmpl.width, tmpl.height);
    setEnabled(!tmpl.disable);
}

void RuntimeWindow::centre() {
    const QScreen *s = screen();
    if (!s)
        return;
    const QRect screenRect = s->geometry();
    const QSize outer = frameGeometry().size();
    move(screenRect.x() + (screenRect.width() - outer.width()) / 2,
         screenRect.y() + (screenRect.height() - outer.height()) / 2);
}

void RuntimeWindow::fitFrame() {
    // The template's size is the outer size; the frame is known only once shown.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (m_frameFitted || (frame.width() <= 0 && frame.height() <= 0))
        return;
    m_frameFitted = true;
    setFixedSize(m_template.width - frame.width(), m_template.height - frame.height());
    centre();
}

bool RuntimeWindow::event(QEvent *event) {
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
        event->type() == QEvent::Show)
        fitFrame();
    return result;
}

void RuntimeWindow::keyPressEvent(QKeyEvent *event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_template.enterMovesFocus && enter) {
        focusNextChild();
        return;
    }
    // Reaches the window only when the focused component left the key alone; the browser
    // view passes on an Escape its page did not consume.
    if (m_template.escapeCloses && event->key() == Qt::Key_Escape &&
        event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RuntimeWindow::destroy() {
    m_destroying = true;
    close();
    m_destroying = false;
}

void RuntimeWindow::closeEvent(QCloseEvent *event) {
    // The window system still delivers a close to a disabled window; the modal window
    // above it has to go first.
    if (!isEnabled() && !m_destroying) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

} // namespace quavrel
