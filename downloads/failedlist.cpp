// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/failedlist.h"

#include "strings/uistrings.h"

#include <QFileInfo>
#include <QSaveFile>

namespace quavrel {

namespace {

QString csvCell(QString text) {
    text.remove(QChar(0));
    // Spreadsheets run a cell that starts so as a formula: a page's title must not.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QByteArray failedListCsv(const QList<FailedSong> &songs) {
    QByteArray csv("\xEF\xBB\xBF");
    csv += QByteArray(ui::FailedListHeader) + "\r\n";
    for (const FailedSong &song : songs) {
        const QString time = song.time.isValid()
                                 ? song.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 : QString();
        const QStringList cells{csvCell(song.title),  csvCell(song.artist), csvCell(song.album),
                                csvCell(song.page),   csvCell(song.reason), csvCell(time)};
        csv += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return csv;
}

bool writeFailedList(const QString &path, const QByteArray &bytes, QString *why) {
    const QFileInfo info(path);
    // QSaveFile would write to where a link points; a folder cannot take a file's place.
    if (path.isEmpty() || info.isSymLink() || info.isDir()) {
        *why = QString::fromUtf8(ui::ExportRefused).arg(path);
        return false;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *why = QString::fromUtf8(ui::ExportRefused).arg(path);
        return false;
    }
    return true;
}

} // namespace quavrel
