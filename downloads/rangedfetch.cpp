// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/rangedfetch.h"

#include "downloads/openedfolder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quavrel {

namespace {

// "bytes FIRST-LAST/TOTAL": the first byte and the total, or -1s when it is not that form.
std::pair<qint64, qint64> contentRange(const QByteArray &value) {
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes "))
        return {-1, -1};
    const qsizetype dash = text.indexOf('-');
    const qsizetype slash = text.indexOf('/');
    // A missing slash (-1) is also below the dash and refused.
    if (dash < 0 || slash < dash)
        return {-1, -1};
    bool firstOk = false, lastOk = false, totalOk = false;
    const qint64 first = text.mid(6, dash - 6).trimmed().toLongLong(&firstOk);
    const qint64 last = text.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&lastOk);
    const qint64 total = text.mid(slash + 1).trimmed().toLongLong(&totalOk);
    if (!firstOk || !lastOk || !totalOk || first < 0 || last != total - 1 || first > last)
        return {-1, -1};
    return {first, total};
}

bool takesRanges(const QByteArray &acceptRanges) {
    // Accept-Ranges is a comma list; "bytes" is matched in any case and with spaces around it.
    for (const QByteArray &unit : acceptRanges.split(','))
        if (unit.trimmed().toLower() == "bytes")
            return true;
    return false;
}

} // namespace

// Lives on the fetch's thread: the network access, the reply and the file are its own.
class RangedFetchWorker : public QObject {
    Q_OBJECT
public:
    RangedFetchWorker(const QUrl &address, const QString &folder, const QString &partName,
                      const PartialFile &partial)
        : m_address(address)
        , m_folder(folder)
        , m_partName(partName)
        , m_partial(partial) {}
    ~RangedFetchWorker() override {
        // Aborting says finished at once: nothing is taken from it any more.
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
        }
        closeFile();
    }

    // Runs on the worker thread. The partial file is opened for appending, and its size is where
    // the ranged request starts.
    void run() {
        int fd = -1;
        const OpenedFolder folder = OpenedFolder::open(m_folder);
        struct stat info {};
        // openToAppend refuses links, folders, devices and hard-linked files. Any failure here
        // ends as Refused, with no request made.
        if (!folder.isOpen() || folder.openToAppend(m_partName, fd) != 0 ||
            ::fstat(fd, &info) != 0) {
            if (fd >= 0)
                ::close(fd);
            end(RangedFetch::End::Refused);
            return;
        }
        m_fd = fd;
        m_have = info.st_size;
        // Nothing to take up, or nothing left to ask for: the whole transfer does better.
        if (m_partial.total <= 0 || m_have <= 0 || m_have >= m_partial.total) {
            end(RangedFetch::End::Refused);
            return;
        }
        // Made on the worker thread and parented to the worker, so it is used and deleted there.
        m_network = new QNetworkAccessManager(this);
        QNetworkRequest request(m_address);
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_have) + '-');
        if (!m_partial.validator.isEmpty())
            request.setRawHeader("If-Range", m_partial.validator.toLatin1());
        // Bytes as sent: a decoded body would not be the file's.
        request.setRawHeader("Accept-Encoding", "identity");
        m_reply = m_network->get(request);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &RangedFetchWorker::judge);
        connect(m_reply, &QNetworkReply::readyRead, this, &RangedFetchWorker::take);
        connect(m_reply, &QNetworkReply::finished, this, &RangedFetchWorker::finish);
    }

signals:
    void progressed(qint64 received, qint64 total);
    void validatorKnown(const QString &validator);
    void ended(quavrel::RangedFetch::End end);

private:
    // The answer's head: the rest of this very file, or nothing is taken.
    void judge() {
        // judge may run on metaDataChanged and again from take and finish; m_judged makes it
        // decide once.
        if (m_judged || !m_reply)
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect's head is not the answer.
        if (status >= 300 && status < 400)
            return;
        m_judged = true;
        const auto [first, total] = contentRange(m_reply->rawHeader("Content-Range"));
        // All must agree: status 206, "bytes" in Accept-Ranges, the first byte equal to what is on
        // disk, and the total equal to the first announcement. With 400 of 1000 bytes kept, "bytes
        // 400-999/1000" passes.
        if (status != 206 || !takesRanges(m_reply->rawHeader("Accept-Ranges")) || first != m_have ||
            total != m_partial.total) {
            end(RangedFetch::End::Refused);
            return;
        }
        m_accepted = true;
        // Progress is reported at once with the bytes already on disk.
        emit progressed(m_have, m_partial.total);
        QByteArray validator = m_reply->rawHeader("ETag");
        // The ETag is preferred, with Last-Modified as the fallback; the value is cut to 1024
        // bytes.
        if (validator.isEmpty())
            validator = m_reply->rawHeader("Last-Modified");
        // Only a strong validator may stand in If-Range; a weak one is left out.
        if (!validator.isEmpty() && !validator.startsWith("W/"))
            emit validatorKnown(QString::fromLatin1(validator.left(1024)));
    }

    void take() {
        if (!m_reply)
            return;
        // readyRead may arrive before the head is judged, so it is judged here first. Bytes of a
        // refused answer are never written.
        judge();
        if (!m_accepted)
            return;
        const QByteArray bytes = m_reply->readAll();
        // No more than the file's length, whatever the server sends.
        if (m_have + bytes.size() > m_partial.total || !write(bytes)) {
            end(RangedFetch::End::Broken);
            return;
        }
        m_have += bytes.size();
        emit progressed(m_have, m_partial.total);
    }

    void finish() {
        if (!m_reply)
            return;
        // take may end the fetch and clear m_reply, hence the second check.
        take();
        if (!m_reply)
            return;
        // Whole needs acceptance, no reply error and exactly the total on disk. Accepted but short
        // is Broken; never accepted is Refused.
        const bool whole =
            m_accepted && m_reply->error() == QNetworkReply::NoError && m_have == m_partial.total;
        end(whole ? RangedFetch::End::Whole
                  : (m_accepted ? RangedFetch::End::Broken : RangedFetch::End::Refused));
    }

    bool write(const QByteArray &bytes) {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t written =
                ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            // A zero-byte write loops again, and EINTR retries.
            if (written > 0)
                done += written;
            else if (written < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

    void closeFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // m_ended lets only the first end be emitted. Later calls from a reply's last signals do
    // nothing.
    void end(RangedFetch::End how) {
        if (m_ended)
            return;
        m_ended = true;
        if (QNetworkReply *reply = m_reply) {
            m_reply = nullptr;
            // Disconnected before abort, so the finished signal abort emits does not enter finish
            // again. deleteLater, because this may run inside one of the reply's own signals.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        closeFile();
        emit ended(how);
    }

    const QUrl m_address;
    const QString m_folder;
    const QString m_partName;
    const PartialFile m_partial;
    QNetworkAccessManager *m_network = nullptr;
    // A QPointer, so a reply deleted elsewhere reads as null rather than dangling.
    QPointer<QNetworkReply> m_reply;
    int m_fd = -1;
    qint64 m_have = 0;
    bool m_judged = false;
    bool m_accepted = false;
    bool m_ended = false;
};

// The worker has no parent, which moveToThread needs. Its signals reach this object's thread
// queued.
RangedFetch::RangedFetch(const QUrl &address, const QString &folder, const QString &partName,
                         const PartialFile &partial, QObject *parent)
    : QObject(parent)
    , m_worker(new RangedFetchWorker(address, folder, partName, partial)) {
    m_thread.setObjectName(QStringLiteral("ranged fetch"));
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &RangedFetchWorker::progressed, this, &RangedFetch::progressed);
    connect(m_worker, &RangedFetchWorker::validatorKnown, this, &RangedFetch::validatorKnown);
    connect(m_worker, &RangedFetchWorker::ended, this, &RangedFetch::ended);
}

RangedFetch::~RangedFetch() {
    if (m_thread.isRunning()) {
        // Deleted on its own thread, which aborts the reply and closes the file, then gone.
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
        // Quit only after the worker is gone, so its last work has run on its own thread.
        m_thread.quit();
        m_thread.wait();
    } else {
        // The thread never started, so no other thread can be using the worker; it is deleted
        // here.
        delete m_worker;
    }
}

void RangedFetch::start() {
    // A second start while the thread runs does nothing, so run is never queued twice.
    if (m_thread.isRunning())
        return;
    m_thread.start();
    // Queued, so run executes on the worker's thread once its event loop is running.
    QMetaObject::invokeMethod(m_worker, &RangedFetchWorker::run, Qt::QueuedConnection);
}

} // namespace quavrel

#include "rangedfetch.moc"
