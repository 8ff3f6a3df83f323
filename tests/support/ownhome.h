// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace quavrel::test {

// A home of the test's own in a temporary folder: HOME and XDG_DATA_HOME point into it from
// then on. GLib reads both once a process, and keeps a file in the home trash only when
// the file is on the home's file system: made in a suite's main before the application, the
// trash is the test's own for every file the test makes in a temporary folder.
class OwnHome {
public:
    OwnHome();
    OwnHome(const OwnHome &) = delete;
    OwnHome &operator=(const OwnHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString dataHome() const;
    // The home trash, and the folder of the files in it.
    QString trash() const;
    QString trashFiles() const;

private:
    QTemporaryDir m_dir;
};

} // namespace quavrel::test
