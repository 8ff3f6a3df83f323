// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/keptqueue.h"

#include "album/batchrunner.h"
#include "album/batchwindow.h"
#include "app/libraryrecorder.h"
#include "downloads/download.h"
#include "downloads/downloadmanager.h"
#include "downloads/downloadname.h"
#include "downloads/downloadswindow.h"
#include "downloads/partialfile.h"
#include "library/songqueue.h"
#include "platform/startupmarks.h"
#include "song/songrates.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QHash>

#include <memory>

namespace quavrel {

namespace {

// The rates a batch asks, best first: the one chosen, then those a fallback goes down to.
QStringList rateChain(int firstRate, bool fallback) {
    QStringList rates;
    for (int rate = firstRate; rate < int(SongRates.size()); ++rate) {
        rates << QString::fromLatin1(SongRates[size_t(rate)].code);
        if (!fallback)
            break;
    }
    return rates;
}

} // namespace

KeptQueue::KeptQueue(LibraryRecorder *recorder, DownloadManager *manager, DownloadsWindow *window,
                     std::function<SongUrlService()> service, SongBatches::Saver saver,
                     std::function<bool()> ending, QObject *parent)
    : QObject(parent)
    , m_recorder(recorder)
    , m_manager(manager)
    , m_window(window)
    , m_service(std::move(service))
    , m_saver(std::move(saver))
    , m_ending(std::move(ending)) {
    // What the program gives up as it ends stays unfinished.
    connect(manager, &DownloadManager::closing, this, [this] { m_stopped = true; });
    connect(window, &DownloadsWindow::continueUnfinishedRequested, this,
            &KeptQueue::continueUnfinished);
    connect(window, &DownloadsWindow::abandonUnfinishedRequested, this,
            &KeptQueue::abandonUnfinished);
}

bool KeptQueue::ending() const {
    return m_stopped || (m_ending && m_ending());
}

void KeptQueue::write(std::function<void(SongQueue &queue)> step) {
    if (ending() || !m_recorder || !m_recorder->isOpen())
        return;
    m_recorder->service().writeQueue(std::move(step));
}

void KeptQueue::discardPartial(const QString &partPath) {
    if (partPath.isEmpty() || !m_manager)
        return;
    const QString folder = m_manager->folder();
    const QStringList inUse = m_manager->partialPaths();
    for (const QString &path : {partPath, partPath + EngineSuffix}) {
        if (!inUse.contains(path) && !ownPartialFile(path, folder).isEmpty())
            QFile::remove(path);
    }
}

void KeptQueue::watch(BatchWindow *window) {
    BatchRunner *runner = window->runner();
    connect(runner, &BatchRunner::started, this, [this, window = QPointer(window), runner] {
        if (!window)
            return;
        // A number of its own, later than any before: batches are continued in their order.
        const qint64 batch = m_lastBatch =
            std::max(QDateTime::currentMSecsSinceEpoch(), m_lastBatch + 1);
        const QStringList rates = rateChain(runner->firstRate(), runner->fallback());
        const QList<SongLink> &listed = window->songs();
        QList<QueuedSong> songs;
        QList<Key> keys;
        for (qsizetype i = 0; i < runner->count(); ++i) {
            const SongLink &link = runner->song(i);
            QueuedSong song;
            song.batch = batch;
            // Its place among the page's songs, as the batch's saver gives it.
            for (qsizetype at = 0; at < listed.size(); ++at) {
                if (listed.at(at).id == link.id) {
                    song.place = int(at) + 1;
                    break;
                }
            }
            song.songId = QString::fromStdString(link.id);
            song.linkTitle = link.title;
            song.rates = rates;
            song.pageMetadata = window->pageMetadata();
            song.ownFolder = window->albumFolderBox()->isChecked();
            songs.append(song);
            keys.append({batch, song.place});
        }
        write([songs](SongQueue &kept) { kept.addBatch(songs); });
        follow(runner, keys);
    });
}

// The runner's steps for each song, and its download's once it has one.
void KeptQueue::follow(BatchRunner *runner, const QList<Key> &keys) {
    using State = BatchRunner::State;
    auto written = std::make_shared<QHash<qsizetype, std::pair<State, int>>>();
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto step = [this, runner, keys, written](qsizetype index) {
        if (index < 0 || index >= keys.size() || index >= runner->count())
            return;
        const BatchRunner::Progress &p = runner->progress(index);
        const std::pair<State, int> now{p.state, p.rate};
        // Changes of the download come this way too: each step is written once. A song is
        // told Started before its download is known; the step is written once it is.
        if (written->value(index, {State::Waiting, -1}) == now ||
            (p.state == State::Started && !p.download))
            return;
        written->insert(index, now);
        const Key key = keys.at(index);
        switch (p.state) {
        case State::Waiting:
            break;
        case State::Asking:
            write([key, rate = QString::fromLatin1(SongRates[size_t(p.rate)].code)](
                      SongQueue &kept) { kept.asked(key.batch, key.place, rate); });
            break;
        case State::Started:
            if (p.download) {
                write([key, address = p.download->url().toString(QUrl::FullyEncoded)](
                          SongQueue &kept) { kept.addressed(key.batch, key.place, address); });
                followDownload(p.download, key);
            }
            break;
        case State::Unavailable:
            write([key](SongQueue &kept) {
                kept.failed(key.batch, key.place, utf8(ui::SongUnavailable));
            });
            break;
        case State::Failed:
            write([key, why = p.failure](SongQueue &kept) {
                kept.failed(key.batch, key.place, why);
            });
            break;
        case State::Stopped:
            // By the user; as the program ends, nothing is written.
            write([key](SongQueue &kept) { kept.abandoned(key.batch, key.place); });
            break;
        }
    };
    *connection = connect(runner, &BatchRunner::songChanged, this, step);
    // A window started again is a new batch, followed anew. The last songs' downloads are
    // known only as the batch finishes: they are followed from here.
    connect(
        runner, &BatchRunner::finished, this,
        [runner, connection, step] {
            QObject::disconnect(*connection);
            for (qsizetype index = 0; index < runner->count(); ++index)
                step(index);
        },
        Qt::SingleShotConnection);
}

void KeptQueue::followDownload(Download *download, Key key) {
    // The partial file, with the length and validator a later run takes it up by.
    auto partWritten = std::make_shared<std::pair<QString, QString>>();
    const auto notePartial = [this, download, key, partWritten] {
        if (!download->isUnfinished() || download->partName().isEmpty())
            return;
        const std::pair<QString, QString> now{
            download->partPath(),
            PartialFile{{}, download->totalBytes(), download->validator()}.keptText()};
        if (now == *partWritten)
            return;
        *partWritten = now;
        write([key, now](SongQueue &kept) {
            kept.transferring(key.batch, key.place, now.first, now.second);
        });
    };
    connect(download, &Download::progressChanged, this, notePartial);
    notePartial();
    connect(download, &Download::stateChanged, this, [this, download, key, notePartial] {
        switch (download->state()) {
        case Download::State::Running:
            notePartial();
            break;
        case Download::State::Completed:
            write([key](SongQueue &kept) { kept.saved(key.batch, key.place); });
            break;
        case Download::State::Failed:
            write([key, why = download->failureReason()](SongQueue &kept) {
                kept.failed(key.batch, key.place, why);
            });
            break;
        case Download::State::Cancelled:
            write([key](SongQueue &kept) { kept.abandoned(key.batch, key.place); });
            break;
        }
    });
}

void KeptQueue::load() {
    if (!m_recorder)
        return;
    // Read on the library's own thread, as the history is.
    m_recorder->service().unfinishedSongs(this, [this](const QList<QueuedSong> &songs) {
        m_unfinished = songs;
        m_loaded = true;
        emit loaded(int(m_unfinished.size()));
        if (m_unfinished.isEmpty() || m_stopped)
            return;
        if (m_continueWithoutAsking)
            continueUnfinished();
        else if (m_window)
            m_window->offerUnfinished(int(m_unfinished.size()));
        markStartup("unfinished offered");
    });
}

void KeptQueue::abandonUnfinished() {
    if (m_unfinished.isEmpty())
        return;
    for (const QueuedSong &song : std::as_const(m_unfinished))
        discardPartial(song.partPath);
    m_unfinished.clear();
    write([](SongQueue &kept) { kept.abandonUnfinished(); });
}

void KeptQueue::continueUnfinished() {
    if (m_window)
        m_window->offerUnfinished(0);
    // Read oldest batch first, each in its places' order.
    for (const QueuedSong &song : std::as_const(m_unfinished)) {
        if (m_toContinue.isEmpty() || m_toContinue.last().first().batch != song.batch)
            m_toContinue.append(QList<QueuedSong>());
        m_toContinue.last().append(song);
    }
    m_unfinished.clear();
    if (!m_continuing)
        runNextBatch();
}

// One batch at a time, as it was asked first: from the rate chosen, down its fallback.
void KeptQueue::runNextBatch() {
    if (m_toContinue.isEmpty() || m_stopped || (m_ending && m_ending()))
        return;
    const QList<QueuedSong> songs = m_toContinue.takeFirst();
    QList<SongLink> links;
    QList<Key> keys;
    for (const QueuedSong &song : songs) {
        links.append({song.songId.toStdString(), song.linkTitle});
        keys.append({song.batch, song.place});
    }
    auto *runner = new BatchRunner(
        m_service,
        [this, songs](const QUrl &address, const SongLink &link, Download::AddressSource source,
                      const QString &rate) -> Download * {
            const QString id = QString::fromStdString(link.id);
            for (const QueuedSong &song : songs) {
                if (song.songId != id)
                    continue;
                // Its download takes the rest up from the partial file, if it can.
                if (m_manager)
                    m_manager->offerPartial(address,
                                            PartialFile::fromKept(song.partPath, song.validator));
                Download *download = m_saver(
                    address, link, AlbumContext{song.pageMetadata, song.place, song.ownFolder, {}},
                    std::move(source), rate);
                if (m_manager)
                    m_manager->withdrawPartial(address);
                return download;
            }
            return nullptr;
        },
        this);
    m_continuing = runner;
    follow(runner, keys);
    connect(runner, &BatchRunner::finished, this, [this, runner, songs] {
        runner->deleteLater();
        // A song that never got a download (not available now, stopped) leaves its partial
        // file; one that did has it, or has placed or removed it. As the program ends, the
        // partial files stay for the next start.
        if (!ending()) {
            for (const QueuedSong &song : songs)
                discardPartial(song.partPath);
        }
        runNextBatch();
    });
    const QStringList &rates = songs.first().rates;
    runner->start(links, std::max(songRateIndex(rates.value(0)), 0), rates.size() > 1);
}

} // namespace quavrel
