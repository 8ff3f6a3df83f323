// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/sessionbus.h"

#include <QFile>

namespace quavrel::test {

namespace {

constexpr char BusConfig[] = "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=%1</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context='default'>\n"
                             "    <allow send_destination='*' eavesdrop='true'/>\n"
                             "    <allow eavesdrop='true'/>\n"
                             "    <allow own='*'/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";

} // namespace

// terminate sends SIGTERM; if the daemon has not exited within waitForFinished's default wait, it
// is killed.
SessionBus::~SessionBus() {
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished())
        m_daemon.kill();
}

bool SessionBus::start() {
    if (!m_folder.isValid())
        return false;
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QString::fromLatin1(BusConfig).arg(m_folder.path()).toUtf8());
    file.close();
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                    QStringLiteral("--nofork")});
    if (!m_daemon.waitForStarted())
        return false;
    // With --print-address the daemon's first output line is the bus address; start waits until
    // that whole line is there, and fails if the daemon stops sending output first.
    while (!m_daemon.canReadLine())
        if (!m_daemon.waitForReadyRead())
            return false;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

} // namespace quavrel::test
