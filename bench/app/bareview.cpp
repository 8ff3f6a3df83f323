// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for bench_startup: a bare QWebEngineView loading one address, with the same
// start-up marks as the program (printed when the category quavrel.startup is enabled).
#include <QApplication>
#include <QLoggingCategory>
#include <QUrl>
#include <QWebEngineView>

#include <ctime>

namespace {

Q_LOGGING_CATEGORY(startupLog, "quavrel.startup", QtWarningMsg)

void mark(const char *phase) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    qCDebug(startupLog, "%s %lld", phase,
            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

} // namespace

int main(int argc, char *argv[]) {
    mark("main");
    QApplication app(argc, argv);
    mark("application");
    QWebEngineView view;
    mark("browser view");
    view.resize(752, 433);
    mark("navigate");
    view.load(QUrl(QString::fromLocal8Bit(argc > 1 ? argv[1] : "about:blank")));
    view.show();
    mark("main window shown");
    mark("event loop");
    return app.exec();
}
