// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

#include <optional>

namespace quavrel::filecheck {

// Frames over a stream socket: the body's length as 32 bits, little-endian, then the body.
// One open file may ride with a frame, passed as a descriptor (SCM_RIGHTS) with its first
// byte. Both calls wait at most until `deadline`, and work on blocking and non-blocking
// sockets alike; neither raises SIGPIPE.

// False when the other side has gone, the socket failed or the deadline passed.
bool sendFrame(int socket, const QByteArray &body, int fd, QDeadlineTimer deadline);

struct ReceivedFrame {
    QByteArray body;
    int fd = -1; // a descriptor that came with it, now the receiver's to close; -1 for none
};

// Empty when the other side has gone, sent a length over `maxBytes`, the socket failed or
// the deadline passed. Descriptors beyond the first one that came are closed at once.
std::optional<ReceivedFrame> receiveFrame(int socket, qsizetype maxBytes,
                                          QDeadlineTimer deadline);

} // namespace quavrel::filecheck
