// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <Qt>

namespace quavrel {

// A text from outside (a page, a server, the library) as it may be shown on one line: every
// control, format or unassigned character, line breaks and bidi overrides among them, made a
// space, so that it can neither break the line nor turn it around.
QString oneLineText(const QString &text);

// oneLineText of at most about `room` characters of `text`: all of it when it has no more,
// else its start (for Qt::ElideMiddle its start and its end) with "…" where the rest was left
// out, never half a surrogate pair. Eliding lays out every character it is given, and a text
// from outside may be megabytes long: a line `room` pixels wide shows no more than this.
QString oneLinePart(const QString &text, Qt::TextElideMode mode, qsizetype room);

} // namespace quavrel
