#pragma once

#include <QWidget>

namespace quavrel {

struct WindowTemplate;

// A top-level window built from a template: fixed outer size, frame included once
// the window system reports one; centred on its screen; Escape closes it if the
// template says so.
class RuntimeWindow : public QWidget {
    Q_OBJECT
public:
    explicit RuntimeWindow(const WindowTemplate &tmpl);

    const WindowTemplate &windowTemplate() const { return m_template; }
    // Centres the outer frame on the screen: (screen size - outer size) / 2, truncated.
    void centre();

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
};

} // namespace quavrel
