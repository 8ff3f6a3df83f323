// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quavrel {

// A text from outside (a page, a server, the library) as it may be shown on one line: every
// control, format or unassigned character, line breaks and bidi overrides among them, made a
// space, so that it can neither break the line nor turn it around.
QString oneLineText(const QString &text);

} // namespace quavrel
