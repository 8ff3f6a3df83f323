// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ownhome.h"

#include <QDir>
#include <QFile>

namespace quavrel::test {

// Makes .local/share inside the temporary folder before HOME and XDG_DATA_HOME are pointed there,
// so the data home exists as soon as anything reads it.
OwnHome::OwnHome() {
    QDir().mkpath(dataHome());
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
}

QString OwnHome::dataHome() const {
    return m_dir.filePath(QStringLiteral(".local/share"));
}

// Derived from dataHome(): <temporary folder>/.local/share/Trash, and trashFiles() adds files to
// that path.
QString OwnHome::trash() const {
    return QDir(dataHome()).filePath(QStringLiteral("Trash"));
}

QString OwnHome::trashFiles() const {
    return QDir(trash()).filePath(QStringLiteral("files"));
}

} // namespace quavrel::test
