// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quavrel {

// What the program prints before leaving when its command line asks for no window.
struct CommandLineAnswer {
    int exitStatus = 0;
    QString output; // for standard output
    QString error;  // for standard error, one line
};

// The command line read the GNU way, before any application object exists, so that
// --help and --version work without a display: nothing when the program should run;
// the help or version text with status 0; one line about a wrong argument with status 2.
// `arguments` starts with the program's own name.
std::optional<CommandLineAnswer>
answerCommandLine(const QStringList &arguments, const QString &version, const QString &musicHost);

} // namespace quavrel
