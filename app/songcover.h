// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

namespace quavrel {

// A page's cover as the tags take it (a JPEG), once it has arrived: set on the window thread,
// read by the worker that finishes a song. Empty until then, and for good when it failed.
class SongCover {
public:
    void set(const QByteArray &image) {
        const QMutexLocker lock(&m_mutex);
        m_image = image;
    }
    QByteArray image() const {
        const QMutexLocker lock(&m_mutex);
        return m_image;
    }

private:
    mutable QMutex m_mutex;
    QByteArray m_image;
};

} // namespace quavrel
