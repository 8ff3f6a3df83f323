// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appconfig.h"
#include "app/commandline.h"
#include "app/heapsettings.h"
#include "app/shell.h"
#include "app/translations.h"
#include "buildhosts.h"
#include "settings/settings.h"
#include "platform/startupmarks.h"
#include "strings/uistrings.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char *argv[]) {
    // First, before QApplication or anything else allocates large blocks, so the threshold holds
    // for them all.
    quavrel::keepLargeBlocksOutOfHeap();
    quavrel::markStartup("main");
    // Read before anything graphical starts: --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // When the arguments get an answer here (help, version, an error), it is printed and the
    // program exits with its status, without a display or QApplication.
    if (const auto answer =
            quavrel::answerCommandLine(arguments, QStringLiteral(QUAVREL_BUILD_VERSION),
                                       QStringLiteral(QUAVREL_BUILD_MUSIC_HOST))) {
        std::fputs(answer->output.toUtf8().constData(), stdout);
        std::fputs(answer->error.toUtf8().constData(), stderr);
        return answer->exitStatus;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quavrel"));
    QApplication::setApplicationVersion(QStringLiteral(QUAVREL_BUILD_VERSION));
    // Each missing translation is reported on stderr; the program still starts.
    for (const QString &missing : quavrel::speakChinese(app))
        std::fprintf(stderr, "%s\n",
                     QString::fromUtf8(quavrel::ui::TranslationMissing)
                         .arg(missing)
                         .toLocal8Bit()
                         .constData());

    quavrel::markStartup("application");
    // Both hosts come from the build; only the two paths below are set from the user's
    // environment.
    auto config =
        quavrel::AppConfig::forHosts(QUAVREL_BUILD_MUSIC_HOST, QUAVREL_BUILD_SERVICE_HOST);
    // $XDG_DATA_HOME/quavrel and $XDG_CONFIG_HOME/quavrel.
    config.libraryFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/quavrel");
    config.settingsFile = quavrel::SettingsStore::defaultPath();
    // The event loop runs inside startUp, whose result is the exit status.
    return quavrel::startUp(config);
}
