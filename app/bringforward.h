// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace quavrel {

// Shows `window` (restored if minimised) above the others and gives it the keyboard.
void bringForward(QWidget *window);

} // namespace quavrel
