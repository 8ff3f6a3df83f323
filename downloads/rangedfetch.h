// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "downloads/partialfile.h"

#include <QObject>
#include <QThread>
#include <QUrl>

namespace quavrel {

class RangedFetchWorker;

// Takes up a song's transfer from the partial file an earlier run left: asks for the bytes
// from the file's length on ("Range: bytes=N-", with If-Range when a validator is kept) and
// appends them, on a thread of its own, through Qt's network access and so its application
// proxy, as the cover requests go.
//
// Only a 206 that says the server takes ranges, starts at N and announces the length the
// first transfer did is taken; anything else ends it Refused before a byte is written, and
// the caller starts the whole transfer instead. The file is opened in its folder without
// following a link, and only if it is a plain file.
class RangedFetch : public QObject {
    Q_OBJECT
public:
    enum class End {
        Whole,   // the file now holds all `total` bytes
        Refused, // the server would not give the rest of this file: start again
        Broken,  // the transfer broke midway; what arrived is in the file
    };
    Q_ENUM(End)

    // `partName` is in `folder`; `partial` gives its total and validator.
    RangedFetch(const QUrl &address, const QString &folder, const QString &partName,
                const PartialFile &partial, QObject *parent = nullptr);
    // Stops the transfer at once; its thread is gone and the file closed when this returns.
    ~RangedFetch() override;

    void start();

signals:
    // The file holds `received` of `total` bytes.
    void progressed(qint64 received, qint64 total);
    // The server's validator of the file, as the 206 gave it.
    void validatorKnown(const QString &validator);
    // Once, with the file closed.
    void ended(quavrel::RangedFetch::End end);

private:
    QThread m_thread;
    RangedFetchWorker *m_worker;
};

} // namespace quavrel
