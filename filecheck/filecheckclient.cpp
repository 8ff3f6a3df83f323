// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/filecheckclient.h"

#include "filecheck/socketframes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quavrel {

namespace {

// The descriptor on which the helper finds its end of the socket.
constexpr int HelperSocket = 3;

} // namespace

FileCheckClient::FileCheckClient(QString program)
    : m_program(std::move(program)) {}

FileCheckClient::~FileCheckClient() {
    shutdown();
    const std::lock_guard job(m_job);
    stop();
}

QString FileCheckClient::defaultProgram() {
    const QString here = QCoreApplication::applicationDirPath();
    // A program built and run in the build tree runs the helper that tree built; an
    // installed one only ever the helper installed with it.
    const QString tree = QStringLiteral(QUAVREL_BUILD_TREE);
    if (here == tree || here.startsWith(tree + u'/'))
        return QStringLiteral(QUAVREL_FILECHECK_IN_TREE);
    return QDir::cleanPath(here + u'/' + QStringLiteral(QUAVREL_FILECHECK_FROM_BIN));
}

void FileCheckClient::setDeadline(std::chrono::milliseconds deadline) {
    const std::lock_guard job(m_job);
    m_deadline = deadline;
}

pid_t FileCheckClient::helperProcess() const {
    const std::lock_guard process(m_process);
    return m_pid;
}

bool FileCheckClient::start() {
    {
        const std::lock_guard process(m_process);
        if (m_shutDown)
            return false;
        if (m_pid != 0)
            return true;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // The child's end must not already sit where it is to go: dup2 would then keep its
    // close-on-exec flag.
    if (ends[1] == HelperSocket) {
        const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, HelperSocket + 1);
        ::close(ends[1]);
        if (moved < 0) {
            ::close(ends[0]);
            return false;
        }
        ends[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], HelperSocket);
    // Nothing else of this program's reaches the helper, close-on-exec or not.
    posix_spawn_file_actions_addclosefrom_np(&actions, HelperSocket + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The helper starts with default signal handling, whatever this program set.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const QByteArray program = QFile::encodeName(m_program);
    char *argv[] = {const_cast<char *>(program.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return false;
    }
    m_socket = ends[0];
    const std::lock_guard process(m_process);
    m_pid = pid;
    if (m_shutDown) {
        ::kill(pid, SIGKILL);
        return false;
    }
    return true;
}

// Ends the helper and waits for it, so no process is left behind.
void FileCheckClient::stop() {
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    const std::lock_guard process(m_process);
    if (m_pid == 0)
        return;
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = 0;
}

void FileCheckClient::shutdown() {
    const std::lock_guard process(m_process);
    m_shutDown = true;
    // The job under way sees its socket close and gives up; stop() reaps the helper.
    if (m_pid != 0)
        ::kill(m_pid, SIGKILL);
}

template <typename Reply>
std::optional<Reply> FileCheckClient::ask(const QByteArray &request, int fd,
                                          std::optional<Reply> (*read)(QByteArrayView)) {
    const std::lock_guard job(m_job);
    if (!start())
        return std::nullopt;
    const QDeadlineTimer deadline(m_deadline);
    std::optional<filecheck::ReceivedFrame> frame;
    if (filecheck::sendFrame(m_socket, request, fd, deadline))
        frame = filecheck::receiveFrame(m_socket, filecheck::MaxFrameBytes, deadline);
    std::optional<Reply> reply;
    if (frame && frame->fd < 0)
        reply = read(frame->body);
    else if (frame)
        ::close(frame->fd); // the helper has nothing to hand back
    // Crashed, stuck, or talking nonsense: a new helper takes the next job.
    if (!reply)
        stop();
    return reply;
}

std::optional<filecheck::ExamineReply> FileCheckClient::examine(int fd, const filecheck::ExamineRequest &request) {
    if (fd < 0)
        return std::nullopt;
    return ask(filecheck::examineRequest(request), fd, &filecheck::readExamineReply);
}

std::optional<filecheck::CoverReply> FileCheckClient::makeCover(const QByteArray &image) {
    return ask(filecheck::coverRequest(image), -1, &filecheck::readCoverReply);
}

std::optional<filecheck::ProbeReply> FileCheckClient::probe() {
    return ask(filecheck::probeRequest(), -1, &filecheck::readProbeReply);
}

} // namespace quavrel
