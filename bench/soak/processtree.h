// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

// What a process and its descendants hold, read from /proc (Linux).
struct ProcessTree {
    qint64 rssKiB = 0; // sum of VmRSS: a page shared by several processes counts in each
    // Sum of Pss: a shared page is split between the processes sharing it, on the whole
    // machine, so it moves when other programs map the same libraries.
    qint64 pssKiB = 0;
    int processes = 0;
    int engineProcesses = 0; // QtWebEngineProcess helpers
};

// The tree below `root`, `root` included, leaving out the processes in `excluded` and
// everything below them.
ProcessTree readProcessTree(qint64 root, const QList<qint64> &excluded = {});

// VmRSS of one process, 0 when it is gone.
qint64 residentKiB(qint64 pid);

// The open file descriptors of one process.
int openDescriptors(qint64 pid);
