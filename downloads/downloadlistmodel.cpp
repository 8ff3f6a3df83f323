// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadlistmodel.h"

#include "downloads/download.h"
#include "downloads/downloadrow.h"

namespace quavrel {

namespace {

constexpr int ProgressIntervalMs = 100;

} // namespace

DownloadListModel::DownloadListModel(QObject *parent)
    : QAbstractListModel(parent) {
    m_progressThrottle.setSingleShot(true);
    m_progressThrottle.setInterval(ProgressIntervalMs);
    connect(&m_progressThrottle, &QTimer::timeout, this, [this] {
        const QSet<const Download *> progressed = std::exchange(m_progressed, {});
        for (const Download *download : progressed)
            changed(download);
        if (!progressed.isEmpty())
            m_progressThrottle.start();
    });
}

void DownloadListModel::add(Download *download) {
    beginInsertRows({}, 0, 0);
    m_positions.insert(download, int(m_downloads.size()));
    m_downloads.append(download);
    endInsertRows();
    connect(download, &Download::stateChanged, this, [this, download] { changed(download); });
    connect(download, &Download::progressChanged, this, [this, download] { onProgress(download); });
}

Download *DownloadListModel::downloadAt(int row) const {
    if (row < 0 || row >= m_downloads.size())
        return nullptr;
    return m_downloads.at(m_downloads.size() - 1 - row);
}

int DownloadListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_downloads.size());
}

QVariant DownloadListModel::data(const QModelIndex &index, int role) const {
    const Download *download = downloadAt(index.row());
    if (!download || !index.isValid())
        return {};
    switch (role) {
    case DownloadRole:
        return QVariant::fromValue(const_cast<Download *>(download));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const DownloadRow row = DownloadRow::of(*download);
        return row.name + QLatin1Char(' ') + row.state;
    }
    case Qt::ToolTipRole:
        return download->fileName().isEmpty() ? download->label() : download->filePath();
    default:
        return {};
    }
}

Qt::ItemFlags DownloadListModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void DownloadListModel::changed(const Download *download) {
    const auto position = m_positions.constFind(download);
    if (position == m_positions.cend())
        return;
    const QModelIndex index = this->index(int(m_downloads.size()) - 1 - *position);
    emit dataChanged(index, index);
}

void DownloadListModel::onProgress(const Download *download) {
    if (m_progressThrottle.isActive()) {
        m_progressed.insert(download);
        return;
    }
    changed(download);
    m_progressThrottle.start();
}

} // namespace quavrel
