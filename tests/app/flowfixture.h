// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/localserver.h"
#include "tests/support/testhelpers.h"

#include "app/browserdownloads.h"
#include "app/libraryrecorder.h"
#include "app/shell.h"
#include "app/windowtemplates.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadswindow.h"
#include "http/cookiestore.h"
#include "platform/browserview.h"
#include "platform/gbktext.h"
#include "platform/windowruntime.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// The program against a LocalServer that is both the music site and the song-URL
// service, saving into a temporary folder.
struct FlowFixture {
    // `servicePort` 0: the LocalServer is the service too.
    // `libraryFolder` empty: nothing is remembered.
    explicit FlowFixture(quint16 servicePort = 0, const QString &libraryFolder = {})
        : shell(runtime, config(server.port(), servicePort, libraryFolder)) {
        server.setReply("/", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "<p>home</p>"});
        QObject::connect(
            &runtime, &quavrel::WindowRuntime::windowShown, &runtime, [this](const QString &name) {
                if (name == QLatin1String("QualityWindow") && onQualityWindow)
                    QMetaObject::invokeMethod(&runtime, onQualityWindow, Qt::QueuedConnection);
            });
        shell.start();
        downloads()->manager()->setFolder(folder.path());
    }

    static std::string host(quint16 port) { return "127.0.0.1:" + std::to_string(port); }
    static quavrel::AppConfig config(quint16 port, quint16 servicePort,
                                     const QString &libraryFolder) {
        auto config =
            quavrel::AppConfig::forHosts(host(port), host(servicePort ? servicePort : port));
        config.libraryFolder = libraryFolder;
        return config;
    }
    quavrel::BrowserDownloads *downloads() const { return shell.downloads(); }
    QString browserUrl() const {
        return quavrel::fromGbk(quavrel::toText(runtime.readProperty(
            shell.mainWindow(), quavrel::BrowserViewName, quavrel::BrowserUrl)));
    }
    QAbstractButton *button(std::string_view name) const {
        return qobject_cast<QAbstractButton *>(runtime.component(shell.qualityWindow(), name));
    }
    // Clicks "下载" with `radio` selected; the message box, if any, is answered and noted.
    void clickDownload(std::string_view radio) {
        message.clear();
        runtime.answerNextMessageBox([this](const QString &text, const QString &title) {
            message = {text, title};
        });
        button(radio)->click();
        button(quavrel::DownloadButton)->click();
    }
    // The newest `limit` rows of the library, as its thread reads them after every write
    // queued before; empty when it does not answer.
    QList<quavrel::DownloadRecord> libraryRows(int limit) {
        auto rows = std::make_shared<std::optional<QList<quavrel::DownloadRecord>>>();
        shell.recorder()->service().newest(
            limit, 0, &runtime,
            [rows](const QList<quavrel::DownloadRecord> &found) { *rows = found; });
        quavrel::test::spinUntil([&] { return rows->has_value(); });
        return rows->value_or(QList<quavrel::DownloadRecord>());
    }
    QByteArray serviceRequest(const QByteArray &query) const {
        const auto found = server.requestsFor("/bdmusic?" + query);
        return found.isEmpty() ? QByteArray() : found.last();
    }

    LocalServer server;
    QTemporaryDir folder;
    quavrel::WindowRuntime runtime;
    quavrel::Shell shell;
    std::function<void()> onQualityWindow;
    QStringList message; // text and title of the last message box
};

// Opens song 7's page, saves the song at 超高品质 once the page's report is read, and waits
// until its download has ended.
inline quavrel::DownloadsWindow *saveFromItsPage(FlowFixture &f) {
    f.onQualityWindow = [&f] {
        quavrel::test::spinUntil([&] { return !f.shell.browserView()->pageMetadata().isEmpty(); });
        f.clickDownload(quavrel::SuperHighRadio);
        f.runtime.destroyWindow(f.shell.qualityWindow());
    };
    f.shell.browserView()->navigate(f.server.url("/song/7").toStdString());
    quavrel::DownloadsWindow *window = f.downloads()->window();
    quavrel::test::spinUntil(
        [&] { return window->downloadAt(0) && !window->downloadAt(0)->isUnfinished(); }, 20000);
    return window;
}
