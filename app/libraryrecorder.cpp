// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/libraryrecorder.h"

#include "app/songfacts.h"
#include "downloads/download.h"
#include "downloads/downloadmanager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace quavrel {

namespace {

// Maps each of the four download states to the record state of the same name; the return after the
// switch records any value outside them as Failed.
DownloadRecord::State stateOf(const Download &download) {
    switch (download.state()) {
    case Download::State::Running:
        return DownloadRecord::State::Running;
    case Download::State::Completed:
        return DownloadRecord::State::Completed;
    case Download::State::Failed:
        return DownloadRecord::State::Failed;
    case Download::State::Cancelled:
        return DownloadRecord::State::Cancelled;
    }
    return DownloadRecord::State::Failed;
}

// Read a block at a time, so that the program's end never waits for a large file.
QString sha256Of(const QString &path, const std::atomic_bool &ending) {
    // Gives an empty string when the file cannot be opened, a read fails or the ending flag is
    // seen between blocks; the hash callback then writes nothing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A 1 MiB block, left uninitialised because each read overwrites it; only the `got` bytes are
    // hashed, so a 1.3 MB file ends with a block of about 300 KB.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (ending)
            return {};
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            return {};
        if (got == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

LibraryRecorder::LibraryRecorder(DownloadManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager) {
    connect(manager, &DownloadManager::downloadAdded, this, &LibraryRecorder::track);
    // Downloads given up because the program ends were not finished: they stay Running.
    connect(manager, &DownloadManager::closing, this, &LibraryRecorder::stop);
}

// The flag lives in a shared_ptr that each hashing task also holds, so a task still running after
// the recorder goes reads it safely and stops at its next block.
LibraryRecorder::~LibraryRecorder() {
    *m_ending = true;
}

void LibraryRecorder::stop() {
    // m_stopped blocks every later write and each pending hash update; finish() then flushes what
    // was already queued.
    m_stopped = true;
    *m_ending = true;
    m_service.finish();
}

void LibraryRecorder::open(const QString &folder, int firstRows, QObject *context,
                           LibraryService::Answer<LibraryService::Opened> done) {
    if (m_stopped)
        return;
    m_service.open(folder, firstRows, context, std::move(done));
    // Queued behind the open: written once it is there, if it can be written.
    m_opened = true;
    // Downloads listed before the library was opened were skipped by write(); they get their rows
    // here.
    for (Download *download : m_manager->downloads())
        write(download);
}

qint64 LibraryRecorder::rowOf(const Download *download) const {
    const auto it = m_written.constFind(download);
    // A download with no entry, or an entry whose row is not set, gives 0.
    return it != m_written.cend() && it->row ? it->row->rowid() : 0;
}

DownloadRecord LibraryRecorder::recordOf(const Download &download, const DownloadRecord &before) {
    // Starting from `before` keeps what the download no longer shows: started, the page address,
    // the SHA-256 and the file path.
    DownloadRecord record = before;
    const auto facts = download.song().facts.value<SongFacts>();
    record.songId = facts.id;
    record.rateAsked = download.rate();
    if (record.pageAddress.isEmpty())
        record.pageAddress = (facts.songPage.isValid() ? facts.songPage : download.url())
                                 .toString(QUrl::FullyEncoded);
    const Download::Tags &tags = download.tags();
    record.title = !tags.title.isEmpty()        ? tags.title
                   : !facts.linkTitle.isEmpty() ? facts.linkTitle
                                                : download.label();
    record.artist = tags.artist;
    record.album = tags.album;
    record.qualityArrived = download.quality();
    record.sound = download.sound();
    if (!download.fileName().isEmpty())
        record.filePath = download.filePath();
    record.state = stateOf(download);
    if (!record.started.isValid())
        record.started = QDateTime::currentDateTimeUtc();
    record.partPath.clear();
    // Only a running download keeps a partial file path; any other state writes it empty.
    if (record.state == DownloadRecord::State::Running && !download.partName().isEmpty())
        record.partPath = download.partPath();
    // A download running again (a retry after it failed or completed) loses its end time, reason,
    // size and hash, so the row reads as a fresh run; a finished state gets its end time only when
    // it changes or has none.
    if (record.state == DownloadRecord::State::Running) {
        record.ended = {};
        record.reason.clear();
        record.size = 0;
        record.sha256.clear();
    } else if (before.state != record.state || !record.ended.isValid()) {
        record.ended = QDateTime::currentDateTimeUtc();
    }
    // Measured once, on the step into Completed, from the file the record names.
    if (record.state == DownloadRecord::State::Completed && before.state != record.state)
        record.size = QFileInfo(record.filePath).size();
    if (record.state == DownloadRecord::State::Failed)
        record.reason = download.failureReason();
    return record;
}

void LibraryRecorder::track(Download *download) {
    connect(download, &Download::stateChanged, this, [this, download] { write(download); });
    connect(download, &QObject::destroyed, this, [this, download] { m_written.remove(download); });
    write(download);
}

void LibraryRecorder::write(Download *download) {
    if (!m_opened || m_stopped)
        return;
    // operator[] adds an empty entry the first time, so `before` is then a default record and no
    // row exists yet.
    Written &written = m_written[download];
    const DownloadRecord before = written.record;
    const DownloadRecord record = recordOf(*download, before);
    if (written.row && record == before)
        return; // a change the row does not show (progress, a pause)
    // The row reference is returned at once; rowOf gives 0 until the library's thread has added
    // it.
    if (!written.row)
        written.row = m_service.add(record);
    else
        m_service.update(written.row, record);
    written.record = record;
    // Only the step into Completed starts a hash: a later write of the same completed download
    // starts none.
    if (record.state == DownloadRecord::State::Completed && before.state != record.state)
        hash(download, record);
}

void LibraryRecorder::hash(Download *download, const DownloadRecord &record) {
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, target = QPointer(download), path = record.filePath] {
                watcher->deleteLater();
                const QString sha256 = watcher->result();
                if (!target || sha256.isEmpty())
                    return;
                const auto written = m_written.find(target);
                // Only the file that was hashed: a retry may have saved another since.
                if (m_stopped || written == m_written.end() || !written->row ||
                    written->record.filePath != path ||
                    written->record.state != DownloadRecord::State::Completed)
                    return;
                written->record.sha256 = sha256;
                m_service.update(written->row, written->record);
            });
    watcher->setFuture(QtConcurrent::run(
        [path = record.filePath, ending = m_ending] { return sha256Of(path, *ending); }));
}

} // namespace quavrel
