// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>

namespace quavrel {

// A page's cover image as it arrives: set on the window thread when fetched, read by the
// worker that finishes a song. Empty until then, and for good when the fetch failed.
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
