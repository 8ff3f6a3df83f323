// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/shell.h"
#include "demo/demosite.h"
#include "platform/windowruntime.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <string_view>

class QAbstractButton;

// How a download through the demo peers ends.
enum class SoakOutcome {
    Saved,           // the service gives an address; the whole file is saved
    RateUnavailable, // the service answers ERR1002
    ServiceFails,    // the service drops the connection
    CutShort,        // the file stops halfway; the download fails and leaves nothing
};

// One download as a user makes it: the song's page, a quality in QualityWindow, "下载".
struct SoakStep {
    std::string_view songId;
    std::string_view radio;
    std::string_view rate;
    SoakOutcome outcome;
};

const char *outcomeName(SoakOutcome outcome);

// The program's shell, in this process, against the demo site at `hostAndPort`, saving
// into `folder`. Each step is driven through the real windows: the browser is sent to the
// song page, the page watcher opens QualityWindow, the radio button and "下载" are clicked,
// a message box is answered, and QualityWindow is closed with "取消" once the step has
// ended. Every problem found is described in words; an empty text means none.
class SoakDriver {
public:
    SoakDriver(const QByteArray &hostAndPort, const QString &folder);

    // MainWindow shown and the home page loaded.
    QString start();
    QString run(const SoakStep &step);
    // Every file in the folder is one that a step saved, the demo's song (tagged or not);
    // none is missing, none is partial or foreign.
    QString checkFolder() const;

    int savedFiles() const { return int(m_saved.size()); }
    int listedDownloads() const;
    QStringList expectedEntries() const;

private:
    void choose();
    QString outcomeProblem(const SoakStep &step);
    QString leftoverProblem();
    QString browserUrl() const;
    QAbstractButton *button(std::string_view name) const;
    QByteArray url(std::string_view path) const;

    QByteArray m_host;
    QString m_folder;
    quavrel::DemoSite m_reference; // not listening: the bytes each file should hold
    quavrel::WindowRuntime m_runtime;
    quavrel::Shell m_shell;
    const SoakStep *m_step = nullptr;
    qsizetype m_downloadsBefore = 0;
    bool m_chosen = false;
    QString m_problem;
    QStringList m_message;             // text and title of the last message box
    QMap<QString, QByteArray> m_saved; // file name -> the demo's path of its bytes
    QSet<QString> m_lyrics;            // the .lrc files written beside them
};
