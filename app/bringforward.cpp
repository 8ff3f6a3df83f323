// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/bringforward.h"

#include <QWidget>

namespace quavrel {

void bringForward(QWidget *window) {
    // showNormal undoes minimising or maximising before raise and activateWindow lift and focus
    // it.
    window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace quavrel
