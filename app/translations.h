// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QCoreApplication;

namespace quavrel {

// The program speaks Chinese whatever the system's locale: Qt's own texts (standard
// buttons, file dialogs, the browser's context menu) come from Qt's zh_CN catalogues,
// and the browser engine runs in zh-CN (its error pages and built-in dialogs).
// Call once the application object exists and before the first browser view: the
// engine takes its locale when it starts, and the menu's actions their texts when made.
// Returns the catalogues that could not be loaded; none when all is well.
QStringList speakChinese(QCoreApplication &app);

} // namespace quavrel
