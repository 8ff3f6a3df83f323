// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QPoint;
class QWidget;

namespace quavrel::test {

// Runs events until `done` holds, sleeping while there are none, so that the engine and
// the servers have the cores; false after `ms`.
bool spinUntil(const std::function<bool()> &done, int ms = 15000);

// A file's bytes, or "<missing>" when it cannot be read.
QByteArray fileBytes(const QString &path);

// Every file in `folder`, hidden ones included, sorted by name.
QStringList folderEntries(const QString &folder);

// A made-up song of `size` bytes (at least 46): a WAV file, 8-bit mono at 8 kHz, since a
// song is kept only when it is audio. Another seed gives other samples.
QByteArray songBytes(int size, char seed = 0);

// `size` bytes of noise, the same for the same seed.
QByteArray randomBytes(int size, quint32 seed);

// A sanitizer's report (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer) in a
// program's error output, from its first line on; empty when there is none.
QString sanitizerReport(const QByteArray &errorOutput);

// Right-clicks `widget` at `at` until a context menu shows (the first clicks may come
// before a page takes input), closes it and returns its entries' texts, separators left
// out; empty when no menu showed.
QStringList contextMenuTexts(QWidget *widget, const QPoint &at);

} // namespace quavrel::test
