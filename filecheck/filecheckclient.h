// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "filecheck/filecheckmessages.h"

#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace quavrel {

// The program's end of its file-check helper: the separate, sandboxed process that reads
// every untrusted file (a downloaded song, a page's cover image), so that a file made to
// crash a parser takes down the helper, never the program.
//
// The helper is started on first need and kept for the run. A job it does not answer
// within the deadline, a crash, or a reply that is no reply fails that job alone: the
// helper is ended and the next job starts a new one. One job at a time, from any thread.
class FileCheckClient {
public:
    // `program` is the helper's executable; by default the one installed with this program.
    explicit FileCheckClient(QString program = defaultProgram());
    ~FileCheckClient();
    FileCheckClient(const FileCheckClient &) = delete;
    FileCheckClient &operator=(const FileCheckClient &) = delete;

    // Where the helper is installed beside this program (libexec/quavrel/, seen from bin/);
    // for a program that runs in the build tree, the helper that tree built.
    static QString defaultProgram();

    // How long one job may take from start to answer; 10 s unless set.
    void setDeadline(std::chrono::milliseconds deadline);

    // `fd` is the song's file, open for reading (and writing, to fill its tags); it stays
    // the caller's. Empty when the helper failed at it.
    std::optional<filecheck::ExamineReply> examine(int fd, const filecheck::ExamineRequest &request);
    std::optional<filecheck::CoverReply> makeCover(const QByteArray &image);
    std::optional<filecheck::ProbeReply> probe();

    // Ends the helper for good: a job under way fails at once, and later ones do too.
    void shutdown();
    // The running helper's process id, 0 when none runs; for tests.
    pid_t helperProcess() const;

private:
    // Sends `request` (with `fd` when it is one) and reads the answer with `read`, all as
    // one job.
    template <typename Reply>
    std::optional<Reply> ask(const QByteArray &request, int fd,
                             std::optional<Reply> (*read)(QByteArrayView));
    bool start();
    void stop();

    const QString m_program;
    std::chrono::milliseconds m_deadline{10000};

    std::mutex m_job; // held for a whole job
    int m_socket = -1;

    mutable std::mutex m_process; // held briefly, so shutdown() can signal during a job
    pid_t m_pid = 0;
    bool m_shutDown = false;
};

} // namespace quavrel
