// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadlistmodel.h"

#include "downloads/download.h"
#include "downloads/downloadfilter.h"
#include "downloads/historyrow.h"

#include <QFileInfo>
#include <QTextDocument>

#include <algorithm>
#include <functional>

namespace quavrel {

namespace {

// The window after a passed-on progress report, during which later reports are gathered instead of
// passed on.
constexpr int ProgressIntervalMs = 100;

} // namespace

DownloadListModel::DownloadListModel(QObject *parent)
    : QAbstractListModel(parent) {
    m_progressThrottle.setSingleShot(true);
    m_progressThrottle.setInterval(ProgressIntervalMs);
    // Empties the set before passing each one on; the timer runs again only if something was
    // gathered, so after a quiet window the next report goes straight through.
    connect(&m_progressThrottle, &QTimer::timeout, this, [this] {
        const QSet<const Download *> progressed = std::exchange(m_progressed, {});
        for (const Download *download : progressed)
            changed(download);
        if (!progressed.isEmpty())
            m_progressThrottle.start();
    });
}

// The position indexes m_downloads, oldest first, and is what rowOf() looks for. The signals are
// connected even while the filter hides the line; changed() then does nothing.
void DownloadListModel::add(Download *download) {
    const int position = int(m_downloads.size());
    m_positions.insert(download, position);
    m_downloads.append(download);
    connect(download, &Download::stateChanged, this, [this, download] { changed(download); });
    connect(download, &Download::progressChanged, this, [this, download] { onProgress(download); });
    if (!matchesFilter(*download, m_filter))
        return;
    // The newest download takes row 0; prepending its position, the largest yet, keeps
    // m_shownDownloads descending: [2, 1, 0] becomes [3, 2, 1, 0].
    beginInsertRows({}, 0, 0);
    m_shownDownloads.prepend(position);
    endInsertRows();
}

void DownloadListModel::setHistory(const QList<DownloadRecord> &records, bool more) {
    // Each record gets one NotLooked look, and a pending fetch counts as answered.
    beginResetModel();
    m_moreHistory = more;
    m_fetching = false;
    m_history = records;
    m_files = QList<FileLook>(records.size(), NotLooked);
    refilter(false);
    endResetModel();
}

void DownloadListModel::appendHistory(const QList<DownloadRecord> &records, bool more) {
    // Cleared even when the records are dropped; with a filter set they are dropped, and
    // m_moreHistory is left as it was.
    m_fetching = false;
    if (!m_filter.isEmpty())
        return;
    m_moreHistory = more;
    if (records.isEmpty())
        return;
    // With no filter every record is shown, so the new rows and their positions follow all
    // existing ones in order.
    const int first = rowCount();
    beginInsertRows({}, first, first + int(records.size()) - 1);
    for (const DownloadRecord &record : records) {
        m_shownHistory.append(int(m_history.size()));
        m_history.append(record);
        m_files.append(NotLooked);
    }
    endInsertRows();
}

bool DownloadListModel::canFetchMore(const QModelIndex &parent) const {
    return !parent.isValid() && m_moreHistory && !m_fetching && m_filter.isEmpty();
}

void DownloadListModel::fetchMore(const QModelIndex &parent) {
    if (!canFetchMore(parent))
        return;
    // Set before the signal, so a second call before the answer asks for nothing.
    m_fetching = true;
    emit moreHistoryWanted();
}

void DownloadListModel::setFilter(const QString &filter) {
    if (filter == m_filter)
        return;
    // A longer filter only drops lines: the ones shown are all that need a look.
    const bool narrowing = !m_filter.isEmpty() && filter.contains(m_filter, Qt::CaseInsensitive);
    beginResetModel();
    m_filter = filter;
    refilter(narrowing);
    endResetModel();
}

void DownloadListModel::refilter(bool narrowing) {
    // removeIf keeps the order, so both lists stay sorted the way the full rebuild makes them.
    if (narrowing) {
        m_shownDownloads.removeIf(
            [this](int at) { return !matchesFilter(*m_downloads.at(at), m_filter); });
        m_shownHistory.removeIf(
            [this](int at) { return !matchesFilter(m_history.at(at), m_filter); });
        return;
    }
    m_shownDownloads.clear();
    // Walked from the highest position down, so the list comes out descending, newest first.
    for (int at = int(m_downloads.size()) - 1; at >= 0; --at) {
        const Download *download = m_downloads.at(at);
        if (!m_cleared.contains(download) && matchesFilter(*download, m_filter))
            m_shownDownloads.append(at);
    }
    m_shownHistory.clear();
    m_shownHistory.reserve(m_history.size());
    for (int at = 0; at < int(m_history.size()); ++at) {
        if (matchesFilter(m_history.at(at), m_filter))
            m_shownHistory.append(at);
    }
}

void DownloadListModel::clearFinished() {
    beginResetModel();
    // Finished downloads are only marked and stay in m_downloads, so m_positions stays valid.
    for (const Download *download : std::as_const(m_downloads)) {
        if (!download->isUnfinished())
            m_cleared.insert(download);
    }
    QList<DownloadRecord> kept;
    QList<FileLook> keptFiles;
    // m_files is filtered alongside m_history, so each look stays at its record's position.
    for (int at = 0; at < int(m_history.size()); ++at) {
        const DownloadRecord::State state = m_history.at(at).state;
        if (state == DownloadRecord::State::Running ||
            state == DownloadRecord::State::Interrupted) {
            kept.append(m_history.at(at));
            keptFiles.append(m_files.at(at));
        }
    }
    m_history = std::move(kept);
    m_files = std::move(keptFiles);
    refilter(false);
    endResetModel();
}

bool DownloadListModel::removeRecord(const DownloadRecord &record) {
    for (int shown = 0; shown < int(m_shownHistory.size()); ++shown) {
        const int at = m_shownHistory.at(shown);
        const DownloadRecord &candidate = m_history.at(at);
        // The cheap rowid test comes first; the whole record must still be equal.
        if (candidate.rowid != record.rowid || candidate != record)
            continue;
        const int row = int(m_shownDownloads.size()) + shown;
        beginRemoveRows({}, row, row);
        m_history.removeAt(at);
        m_files.removeAt(at);
        m_shownHistory.removeAt(shown);
        // The list is ascending, so every later entry pointed past the removed record and moves
        // down one: [0, 2, 5] with shown 1 removed gives [0, 4].
        for (int later = shown; later < int(m_shownHistory.size()); ++later)
            --m_shownHistory[later];
        endRemoveRows();
        return true;
    }
    return false;
}

void DownloadListModel::forgetFiles() {
    // No dataChanged is sent; a line looks again only when it is next drawn.
    m_files.fill(NotLooked);
}

// `record` is a position in m_history, not a row. The answer is cached in the mutable m_files, and
// an empty path counts as Gone without a look at the disk.
bool DownloadListModel::fileThere(int record) const {
    FileLook &look = m_files[record];
    if (look == NotLooked) {
        const QString &path = m_history.at(record).filePath;
        look = !path.isEmpty() && QFileInfo::exists(path) ? There : Gone;
    }
    return look == There;
}

Download *DownloadListModel::downloadAt(int row) const {
    if (row < 0 || row >= m_shownDownloads.size())
        return nullptr;
    return m_downloads.at(m_shownDownloads.at(row));
}

const DownloadRecord *DownloadListModel::recordAt(int row) const {
    // With 3 downloads shown, row 5 is entry 2 of m_shownHistory.
    const int shown = row - int(m_shownDownloads.size());
    if (row < 0 || shown < 0 || shown >= m_shownHistory.size())
        return nullptr;
    return &m_history.at(m_shownHistory.at(shown));
}

DownloadRow DownloadListModel::lineAt(int row) const {
    if (const Download *download = downloadAt(row))
        return DownloadRow::of(*download);
    const DownloadRecord *record = recordAt(row);
    if (!record)
        return {};
    // Only a saved file's line says whether it is there.
    const bool saved = record->state == DownloadRecord::State::Completed;
    // The && skips fileThere(), and the disk, for a record in any other state.
    return historyRow(*record,
                      saved && fileThere(m_shownHistory.at(row - m_shownDownloads.size())));
}

int DownloadListModel::rowOf(const Download *download) const {
    const int position = m_positions.value(download, -1);
    // A binary search on the descending list, using greater<int>: in [5, 3, 2], position 3 is
    // found at row 1, while 4 stops at 3 and fails the equality test.
    const auto found = std::lower_bound(m_shownDownloads.cbegin(), m_shownDownloads.cend(),
                                        position, std::greater<int>());
    // An unknown download has position -1; a cleared or filtered-out one is not in the list.
    if (position < 0 || found == m_shownDownloads.cend() || *found != position)
        return -1;
    return int(found - m_shownDownloads.cbegin());
}

int DownloadListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_shownDownloads.size() + m_shownHistory.size());
}

QVariant DownloadListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Null for history rows, so DownloadRole gives a null pointer for them.
    const Download *download = downloadAt(index.row());
    switch (role) {
    case DownloadRole:
        return QVariant::fromValue(const_cast<Download *>(download));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const DownloadRow row = lineAt(index.row());
        return row.name + QLatin1Char(' ') + row.state;
    }
    case Qt::ToolTipRole:
        // For a history row recordAt() is not null here, because the row is in range and is not a
        // download's.
        if (download)
            return download->fileName().isEmpty() ? download->label() : download->filePath();
        // A path from the library, which a tooltip would otherwise read as markup.
        return Qt::convertFromPlainText(recordAt(index.row())->filePath, Qt::WhiteSpaceNormal);
    default:
        return {};
    }
}

Qt::ItemFlags DownloadListModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void DownloadListModel::changed(const Download *download) {
    const int row = rowOf(download);
    if (row < 0)
        return;
    const QModelIndex index = this->index(row);
    emit dataChanged(index, index);
}

void DownloadListModel::onProgress(const Download *download) {
    // Within the window, reports only join the set, so many reports from one download become one
    // update.
    if (m_progressThrottle.isActive()) {
        m_progressed.insert(download);
        return;
    }
    changed(download);
    m_progressThrottle.start();
}

} // namespace quavrel
