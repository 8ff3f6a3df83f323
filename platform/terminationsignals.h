// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace quavrel {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so that the program
// ends as when its window is closed. The handler only writes the signal's number into a
// socket pair, which a notifier reads. One instance at a time; the default actions come
// back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signal);

private:
    void readSignals();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quavrel
