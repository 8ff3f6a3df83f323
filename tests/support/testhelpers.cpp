// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/testhelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace quavrel::test {

bool spinUntil(const std::function<bool()> &done, int ms) {
    // The 20 ms timer makes processEvents with WaitForMoreEvents return at least that often, so
    // done() and the deadline keep being checked even when no other event comes.
    QDeadlineTimer deadline(ms);
    QTimer wake; // sleeps between events, but never past the deadline for long
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    // An unreadable file gives "<missing>" instead of empty bytes, so it does not compare equal to
    // an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList folderEntries(const QString &folder) {
    // Lists only files, hidden and system ones included, sorted by name; folders are left out.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Builds an 8-bit mono PCM WAV at 8000 Hz: a 44-byte header and then samples, at least 2 of them.
// Size 10 therefore gives 46 bytes, and le writes each value little-endian.
QByteArray songBytes(int size, char seed) {
    constexpr int Header = 44;
    constexpr quint32 Rate = 8000;
    const int samples = std::max(size - Header, 2);
    QByteArray bytes(Header + samples, Qt::Uninitialized);
    const auto le = [&bytes](int at, quint32 value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = char(value >> (8 * i));
    };
    bytes.replace(0, 4, "RIFF");
    // The RIFF size counts everything after its first 8 bytes: 36 header bytes and then the
    // samples.
    le(4, quint32(Header - 8 + samples), 4);
    bytes.replace(8, 8, "WAVEfmt ");
    le(16, 16, 4);   // format chunk's size
    le(20, 1, 2);    // plain samples
    le(22, 1, 2);    // mono
    le(24, Rate, 4); // samples per second
    le(28, Rate, 4); // bytes per second
    le(32, 1, 2);    // bytes per sample
    le(34, 8, 2);    // bits per sample
    bytes.replace(36, 4, "data");
    le(40, quint32(samples), 4);
    // Each sample is determined by the seed and its index, so the same arguments always give the
    // same bytes.
    for (int i = 0; i < samples; ++i)
        bytes[Header + i] = char(seed + i * 13 + i / 251);
    return bytes;
}

// A fixed seed gives the same bytes every time; each byte keeps the low 8 bits of one generate()
// call.
QByteArray randomBytes(int size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.generate());
    return bytes;
}

// With MultilineOption, ^.* starts the match at the beginning of the line that holds the first
// sanitizer error or runtime error, and everything from there on is returned; it returns an empty
// string when there is no such line.
QString sanitizerReport(const QByteArray &errorOutput) {
    static const QRegularExpression first(
        QStringLiteral("^.*(ERROR: (Address|Leak)Sanitizer|: runtime error: )"),
        QRegularExpression::MultilineOption);
    const QString text = QString::fromLocal8Bit(errorOutput);
    const auto match = first.match(text);
    return match.hasMatch() ? text.mid(match.capturedStart()) : QString();
}

QStringList contextMenuTexts(QWidget *widget, const QPoint &at) {
    QMenu *menu = nullptr;
    // The right-click is repeated up to 10 times, with up to 2 s of waiting each time, until a
    // QMenu is the active popup; if none appears, an empty list comes back.
    for (int attempt = 0; attempt < 10 && !menu; ++attempt) {
        QTest::mouseClick(widget, Qt::RightButton, {}, at);
        const auto popup = [&menu] {
            return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr;
        };
        if (QTest::qWaitFor(popup, 2000))
            break;
    }
    QStringList texts;
    if (!menu)
        return texts;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    // The menu is closed after its texts are read, so the popup does not stay open and catch later
    // input.
    menu->close();
    return texts;
}

} // namespace quavrel::test
