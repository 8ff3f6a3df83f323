// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/testhelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace quavrel::test {

bool spinUntil(const std::function<bool()> &done, int ms) {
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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList folderEntries(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray songBytes(int size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 13 + i / 251);
    return bytes;
}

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
    menu->close();
    return texts;
}

} // namespace quavrel::test
