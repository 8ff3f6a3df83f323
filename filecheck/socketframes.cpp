// SPDX-License-Identifier: GPL-3.0-or-later
#include "filecheck/socketframes.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quavrel::filecheck {

namespace {

// Waits until the socket is ready for `events`, or the deadline passes.
bool ready(int socket, short events, QDeadlineTimer deadline) {
    // A negative remaining time means no deadline, so `poll` waits without end; otherwise the wait
    // is capped at 1<<30 ms to fit `poll`'s `int`. After EINTR the remaining time is worked out
    // again before the next wait.
    for (;;) {
        pollfd watched{socket, events, 0};
        const qint64 left = deadline.remainingTime();
        const int result = ::poll(&watched, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
        if (result > 0)
            return true; // readable, writable, or gone: the next call says which
        if (result == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// Closes every descriptor a message carried, but hands the first to `kept` when asked.
void takeDescriptors(msghdr &message, int *kept) {
    // Every SCM_RIGHTS header in the message is walked, so no descriptor that came with it is left
    // open without an owner.
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // The payload length divided by the size of an `int`; for example, a header built with
        // `CMSG_LEN(2 * sizeof(int))` holds 2 descriptors.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            // Only the first descriptor is handed over; once `*kept` is set, or when `kept` is
            // null, every later one is closed.
            if (kept && *kept < 0)
                *kept = fd;
            else
                ::close(fd);
        }
    }
}

// Reads exactly `size` bytes, possibly over several `recvmsg` calls, and passes the descriptors of
// each call through `takeDescriptors`. `MSG_DONTWAIT` after the `poll` keeps a blocking socket
// from stalling past the deadline.
bool receiveAll(int socket, char *to, size_t size, int *fd, QDeadlineTimer deadline) {
    size_t done = 0;
    while (done < size) {
        if (!ready(socket, POLLIN, deadline))
            return false;
        iovec part{to + done, size - done};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // `MSG_CMSG_CLOEXEC` marks each received descriptor close-on-exec as it arrives.
        const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (got > 0)
            takeDescriptors(message, fd);
        if (got > 0) {
            done += size_t(got);
            continue;
        }
        if (got == 0)
            return false; // the other side has gone
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
    }
    return true;
}

} // namespace

bool sendFrame(int socket, const QByteArray &body, int fd, QDeadlineTimer deadline) {
    // The body is prefixed with its length; for example, a 5-byte body goes as the bytes 05 00 00
    // 00 followed by the body.
    QByteArray frame(sizeof(quint32), Qt::Uninitialized);
    qToLittleEndian(quint32(body.size()), frame.data());
    frame += body;
    qsizetype done = 0;
    bool fdSent = fd < 0;
    while (done < frame.size()) {
        if (!ready(socket, POLLOUT, deadline))
            return false;
        iovec part{frame.data() + done, size_t(frame.size() - done)};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        // The descriptor goes only with the first `sendmsg` that moves bytes; after a partial
        // send, later calls carry no control data.
        if (!fdSent) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr *header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        }
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += sent;
            fdSent = true;
            continue;
        }
        // A return of 0 just goes round again and waits for the socket to be writable.
        if (sent < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
    }
    return true;
}

// The descriptor is taken with the length bytes, and the body is read with `nullptr`, so any
// descriptor that arrives with it is closed.
std::optional<ReceivedFrame> receiveFrame(int socket, qsizetype maxBytes, QDeadlineTimer deadline) {
    ReceivedFrame frame;
    char length[sizeof(quint32)];
    if (!receiveAll(socket, length, sizeof length, &frame.fd, deadline))
        return std::nullopt;
    const auto fail = [&frame]() -> std::optional<ReceivedFrame> {
        if (frame.fd >= 0)
            ::close(frame.fd);
        return std::nullopt;
    };
    const quint32 size = qFromLittleEndian<quint32>(length);
    // The length is checked before the buffer is sized, so a claimed length up to 4 GiB is refused
    // without allocating it.
    if (qint64(size) > maxBytes)
        return fail();
    frame.body.resize(qsizetype(size));
    if (!receiveAll(socket, frame.body.data(), size, nullptr, deadline))
        return fail();
    return frame;
}

} // namespace quavrel::filecheck
