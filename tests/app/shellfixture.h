// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/pagewatcher.h"
#include "app/shell.h"
#include "app/windowtemplates.h"
#include "platform/browserview.h"
#include "platform/gbktext.h"
#include "platform/windowruntime.h"
#include "tests/support/testsite.h"

#include <QStringList>
#include <QTimer>

#include <memory>

// The program against a TestSite: every completed document's address is recorded,
// and QualityWindow, when `autoClose` is on, is closed as soon as it has been shown,
// after noting currentSongId.
struct ShellFixture {
    explicit ShellFixture(bool autoClose = true) {
        runtime.registerHandler("onDocumentReady", [this] {
            completed << url();
            quavrel::onDocumentReady();
        });
        QObject::connect(&runtime, &quavrel::WindowRuntime::windowShown, &runtime,
                         [this, autoClose](const QString &name) {
                             if (name != QLatin1String("QualityWindow"))
                                 return;
                             shownIds << QString::fromStdString(shell.state().currentSongId);
                             if (autoClose)
                                 runtime.destroyWindow(shell.qualityWindow());
                         });
    }

    QString url() const {
        return quavrel::fromGbk(quavrel::toText(runtime.readProperty(
            shell.mainWindow(), quavrel::BrowserViewName, quavrel::BrowserUrl)));
    }
    quavrel::BrowserView *view() const { return shell.browserView(); }
    void go(const QByteArray &target) { view()->navigate(site.url(target).toStdString()); }

    TestSite site;
    quavrel::WindowRuntime runtime;
    quavrel::Shell shell{runtime, quavrel::AppConfig::forHosts(site.hostAndPort().toStdString(),
                                                               site.hostAndPort().toStdString())};
    QStringList completed; // addresses of completed documents, in order
    QStringList shownIds;  // currentSongId each time QualityWindow was shown
};
