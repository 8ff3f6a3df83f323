// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo/demosite.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

// Runs the demo site on the port given as the only positional argument, or on 8470, prints its
// address, then serves until the process is stopped.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quavrel-demo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The demo music site, on 127.0.0.1 only."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("port"), QStringLiteral("Port (default 8470)."));
    parser.process(app);

    bool ok = true;
    const QStringList args = parser.positionalArguments();
    // toUInt clears ok for text that is not a number. "70000" leaves ok true, but it would wrap in
    // the quint16 cast below, so the range check is needed too. showHelp(2) prints the help and
    // exits with code 2.
    const uint port = args.isEmpty() ? 8470 : args.first().toUInt(&ok);
    if (!ok || port > 65535)
        parser.showHelp(2);

    quavrel::DemoSite site;
    if (!site.start(static_cast<quint16>(port))) {
        std::fprintf(stderr, "quavrel-demo: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(site.errorString()));
        return 1;
    }
    // With port 0 this shows the port that was picked. The flush lets a reader on a pipe, where
    // stdout is fully buffered, get the line before exec() takes over.
    std::printf("quavrel-demo: http://%s/\n", site.hostAndPort().constData());
    std::fflush(stdout);
    return app.exec();
}
