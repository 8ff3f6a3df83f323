// SPDX-License-Identifier: GPL-3.0-or-later
// quavrel-filecheck: reads the files Quavrel must not trust (a downloaded song, a page's
// cover image) in a process of its own, sandboxed before the first byte, so that a file made
// to crash a parser ends this process and nothing else. Started by quavrel with its end of a
// socket as descriptor 3; it serves one request at a time until that socket closes.

#include "filecheck/filecheckjobs.h"
#include "filecheck/filecheckmessages.h"
#include "filecheck/sandbox.h"
#include "filecheck/socketframes.h"

#include <QDeadlineTimer>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace quavrel::filecheck;

namespace {

constexpr int Socket = 3;
// Past this much CPU time on one request, the kernel ends the helper.
constexpr std::chrono::seconds CpuPerRequest{10};

} // namespace

int main() {
    struct stat socket {};
    if (::fstat(Socket, &socket) != 0 || !S_ISSOCK(socket.st_mode)) {
        std::fputs("quavrel-filecheck: this helper is started by quavrel\n", stderr);
        return 2;
    }
    loadWhatJobsNeed();
    QString error;
    if (!enterSandbox(&error)) {
        std::fprintf(stderr, "quavrel-filecheck: no sandbox, so no work: %s\n",
                     error.toLocal8Bit().constData());
        return 1;
    }
    for (;;) {
        std::optional<ReceivedFrame> request =
            receiveFrame(Socket, MaxFrameBytes, QDeadlineTimer(QDeadlineTimer::Forever));
        // The program has gone, or sent what is no request. _exit: nothing to flush, and no
        // exit handler (a leak checker's among them) should run inside the sandbox.
        if (!request)
            ::_exit(0);
        limitCpuFromNow(CpuPerRequest);
        const std::optional<QByteArray> reply = serveRequest(request->body, request->fd);
        if (request->fd >= 0)
            ::close(request->fd);
        if (!reply || !sendFrame(Socket, *reply, -1, QDeadlineTimer(QDeadlineTimer::Forever)))
            ::_exit(0);
    }
}
