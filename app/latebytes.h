// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

namespace quavrel {

// Bytes that arrive after a song's download has started (its page's metadata, its cover as
// a JPEG): set on the window thread when they are there, read by the worker that finishes
// the song. Empty until then, and for good when they could not be had.
class LateBytes {
public:
    void set(const QByteArray &bytes) {
        const QMutexLocker lock(&m_mutex);
        m_bytes = bytes;
    }
    QByteArray bytes() const {
        const QMutexLocker lock(&m_mutex);
        return m_bytes;
    }

private:
    mutable QMutex m_mutex;
    QByteArray m_bytes;
};

} // namespace quavrel
