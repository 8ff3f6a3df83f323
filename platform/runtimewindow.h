// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace quavrel {

struct WindowTemplate;

// A top-level window built from a template: fixed outer size, frame included once
// the window system reports one; centred on its screen; Escape closes it if the
// template says so. While it is disabled (a modal window is open) neither its close button,
// the window manager nor close() can close it.
class RuntimeWindow : public QWidget {
    Q_OBJECT
public:
    explicit RuntimeWindow(const WindowTemplate &tmpl);

    const WindowTemplate &windowTemplate() const { return m_template; }
    // Centres the outer frame on the screen: (screen size - outer size) / 2, truncated.
    void centre();
    // Closes the window even while it is disabled, as the runtime's own destroy and the
    // program's end do.
    void destroy();

signals:
    void closed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void fitFrame();

    const WindowTemplate &m_template;
    bool m_frameFitted = false;
    bool m_destroying = false;
};

} // namespace quavrel
