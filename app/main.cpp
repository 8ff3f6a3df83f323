#include "app/appconfig.h"
#include "app/shell.h"
#include "buildhosts.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quavrel"));
    QApplication::setApplicationVersion(QStringLiteral(QUAVREL_BUILD_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Browse the music site at http://%1/ and save songs from it.")
            .arg(QStringLiteral(QUAVREL_BUILD_MUSIC_HOST)));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    return quavrel::startUp(
        quavrel::AppConfig::forHosts(QUAVREL_BUILD_MUSIC_HOST, QUAVREL_BUILD_SERVICE_HOST));
}
