// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/downloadswindow.h"

#include "downloads/download.h"
#include "downloads/downloaddelegate.h"
#include "downloads/downloadlistmodel.h"
#include "downloads/downloadmanager.h"
#include "downloads/historyrow.h"
#include "downloads/failurepanel.h"
#include "downloads/plaintext.h"
#include "downloads/savedfile.h"
#include "downloads/spectrumview.h"
#include "strings/uistrings.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace quavrel {

// The window fills its model with the downloads the manager already has, then adds each new one as
// the manager reports it. Each download's stateChanged restarts the single-shot m_failuresDue
// timer. A burst of changes therefore leads to one recount of the failure panel when the timer
// fires.
DownloadsWindow::DownloadsWindow(DownloadManager *manager, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(new DownloadListModel(this))
    , m_filter(new QLineEdit(this))
    , m_clearFinished(new QPushButton(QString::fromUtf8(ui::ClearFinished), this))
    , m_settings(new QPushButton(QString::fromUtf8(ui::DownloadSettings), this))
    , m_unfinishedBar(new QWidget(this))
    , m_unfinishedLabel(new QLabel(m_unfinishedBar))
    , m_continueUnfinished(
          new QPushButton(QString::fromUtf8(ui::ContinueUnfinished), m_unfinishedBar))
    , m_abandonUnfinished(new QPushButton(QString::fromUtf8(ui::AbandonUnfinished), m_unfinishedBar))
    , m_list(new QListView(this))
    , m_delegate(new DownloadDelegate(m_list))
    , m_manager(manager)
    , m_failures(new FailurePanel(this)) {
    setWindowTitle(QString::fromUtf8(ui::DownloadsCaption));
    resize(600, 420);

    m_filter->setPlaceholderText(QString::fromUtf8(ui::FilterPlaceholder));
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, m_model, &DownloadListModel::setFilter);
    // The model drops its finished lines first; the signal then lets the owner forget them too.
    connect(m_clearFinished, &QPushButton::clicked, this, [this] {
        m_model->clearFinished();
        emit clearFinishedRequested();
    });
    connect(m_settings, &QPushButton::clicked, this, &DownloadsWindow::settingsRequested);
    connect(m_model, &DownloadListModel::moreHistoryWanted, this,
            &DownloadsWindow::moreHistoryRequested);
    // Both choices hide the bar with a count of 0 before emitting, so the same offer cannot be
    // answered twice.
    connect(m_continueUnfinished, &QPushButton::clicked, this, [this] {
        offerUnfinished(0);
        emit continueUnfinishedRequested();
    });
    connect(m_abandonUnfinished, &QPushButton::clicked, this, [this] {
        offerUnfinished(0);
        emit abandonUnfinishedRequested();
    });
    auto *unfinished = new QHBoxLayout(m_unfinishedBar);
    unfinished->setContentsMargins(9, 9, 9, 0);
    unfinished->addWidget(m_unfinishedLabel, 1);
    unfinished->addWidget(m_continueUnfinished);
    unfinished->addWidget(m_abandonUnfinished);
    m_unfinishedBar->hide();

    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // The list gets key presses for button focus, and the viewport gets mouse events for hovering.
    // Mouse tracking is needed so moves without a pressed button reach followMouse.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_list->viewport()->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // Drawn like a form, not like a list of items.
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    // Clicks go through the same press(row, button) as the keyboard, so both paths act alike.
    connect(m_delegate, &DownloadDelegate::clicked, this,
            [this](const QModelIndex &index, DownloadRow::Button button) {
                press(index.row(), button);
            });

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(9, 9, 9, 0);
    bar->addWidget(m_filter, 1);
    bar->addWidget(m_clearFinished);
    bar->addWidget(m_settings);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_unfinishedBar);
    layout->addLayout(bar);
    layout->addWidget(m_failures);
    layout->addWidget(m_list, 1);

    m_failuresDue.setSingleShot(true);
    connect(&m_failuresDue, &QTimer::timeout, this, &DownloadsWindow::showFailures);
    connect(m_failures, &FailurePanel::retryGroupRequested, this,
            [this](FailureGroup group) { retryFailed(group); });
    connect(m_failures, &FailurePanel::retryAllRequested, this,
            [this] { retryFailed(std::nullopt); });
    connect(m_failures, &FailurePanel::exportRequested, this, &DownloadsWindow::chooseExport);
    // Both the downloads present now and those added later are followed, so any state change
    // schedules a recount.
    const auto follow = [this](Download *download) {
        connect(download, &Download::stateChanged, &m_failuresDue,
                qOverload<>(&QTimer::start));
    };
    for (Download *download : manager->downloads()) {
        m_model->add(download);
        follow(download);
    }
    // Every download the manager adds brings the window forward and schedules a recount.
    connect(manager, &DownloadManager::downloadAdded, this, [this, follow](Download *download) {
        m_model->add(download);
        follow(download);
        m_failuresDue.start();
        show();
        raise();
    });
    // Counts the failures once at start, without waiting for the first state change.
    showFailures();
}

// The count is the number of unfinished downloads left from an earlier run. Zero hides the bar; a
// positive count shows it and brings the window forward.
void DownloadsWindow::offerUnfinished(int count) {
    m_unfinishedLabel->setText(QString::fromUtf8(ui::UnfinishedLeft).arg(count));
    m_unfinishedBar->setVisible(count > 0);
    if (count > 0) {
        show();
        raise();
    }
}

// Replacing the history also replaces the earlier failures gathered from it. appendHistory only
// adds to them.
void DownloadsWindow::setHistory(const QList<DownloadRecord> &records, bool more) {
    m_model->setHistory(records, more);
    m_earlierFailed.clear();
    noteEarlierFailed(records);
}

void DownloadsWindow::appendHistory(const QList<DownloadRecord> &records, bool more) {
    m_model->appendHistory(records, more);
    noteEarlierFailed(records);
}

void DownloadsWindow::noteEarlierFailed(const QList<DownloadRecord> &records) {
    for (const DownloadRecord &record : records)
        if (record.state == DownloadRecord::State::Failed)
            m_earlierFailed.append(record);
    showFailures();
}

// This run's failed downloads come first, read backwards through the manager's list, followed by
// the earlier failed records in the order they arrived. The title falls back from the tag to the
// label to the file name. The group is worked out after m_failureDetails runs, so a reason that
// hook changes decides the group.
QList<FailedSong> DownloadsWindow::failedSongs() const {
    QList<FailedSong> songs;
    const QList<Download *> downloads = m_manager ? m_manager->downloads() : QList<Download *>();
    for (auto it = downloads.crbegin(); it != downloads.crend(); ++it) {
        Download *download = *it;
        if (download->state() != Download::State::Failed)
            continue;
        FailedSong song;
        const Download::Tags &tags = download->tags();
        song.title = !tags.title.isEmpty()   ? tags.title
                     : !download->label().isEmpty() ? download->label()
                                                    : download->fileName();
        song.artist = tags.artist;
        song.album = tags.album;
        song.reason = download->failureReason();
        song.time = download->endedAt();
        song.download = download;
        if (m_failureDetails)
            m_failureDetails(*download, song);
        song.group = failureGroup(song.reason);
        songs.append(song);
    }
    for (const DownloadRecord &record : m_earlierFailed) {
        // Earlier records have no live Download: the pointer is null and the record itself is kept
        // for retrying.
        FailedSong song{record.title,  record.artist, record.album,
                        record.pageAddress, record.reason, record.ended,
                        failureGroup(record.reason), nullptr, record};
        songs.append(song);
    }
    return songs;
}

// Counts the failures of each group, indexed by the group's value, for the panel's numbers.
void DownloadsWindow::showFailures() {
    std::array<int, FailureGroupCount> counts{};
    for (const FailedSong &song : failedSongs())
        ++counts[size_t(song.group)];
    m_failures->setCounts(counts);
}

// An empty group means every group. The loop runs over a copy returned by failedSongs(), so
// removing records from m_earlierFailed inside it is harmless. retryRequested is emitted only when
// the model still held the record, so a record is not asked for twice.
void DownloadsWindow::retryFailed(std::optional<FailureGroup> group) {
    for (const FailedSong &song : failedSongs()) {
        if (group && song.group != *group)
            continue;
        if (song.download) {
            // A live download that cannot be retried, such as one with no starter, is passed over
            // silently.
            if (song.download->canRetry())
                song.download->retry();
        } else if (song.record) {
            // As its line's "重试": off the list, and asked for again by the library's side.
            m_earlierFailed.removeAll(*song.record);
            if (m_model->removeRecord(*song.record))
                emit retryRequested(*song.record);
        }
    }
    showFailures();
}

// The list written is the one the panel counts at the moment of export. `why` receives the reason
// on failure.
bool DownloadsWindow::exportFailedList(const QString &path, QString *why) const {
    return writeFailedList(path, failedListCsv(failedSongs()), why);
}

// An injected m_exportPath replaces the file dialog when set. An empty path means the user
// cancelled, and nothing is written.
void DownloadsWindow::chooseExport() {
    const QString path =
        m_exportPath ? m_exportPath()
                     : QFileDialog::getSaveFileName(this, QString::fromUtf8(ui::ExportCaption),
                                                    QString(), QString::fromUtf8(ui::ExportFilter));
    if (path.isEmpty())
        return;
    QString why;
    if (exportFailedList(path, &why))
        return;
    // The box is non-modal and deletes itself on close. Plain text keeps a reason containing
    // markup-like characters from being read as rich text.
    auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(ui::ExportCaption),
                                oneLineText(why), QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void DownloadsWindow::setFolderShower(FolderShower shower) {
    m_folderShower = std::move(shower);
}

int DownloadsWindow::rowCount() const {
    return m_model->rowCount();
}

Download *DownloadsWindow::downloadAt(int row) const {
    return m_model->downloadAt(row);
}

const DownloadRecord *DownloadsWindow::recordAt(int row) const {
    return m_model->recordAt(row);
}

int DownloadsWindow::rowOf(const Download *download) const {
    return m_model->rowOf(download);
}

QAbstractItemView *DownloadsWindow::list() const {
    return m_list;
}

// Returns an empty rect for a row that has no visual place in the list.
QRect DownloadsWindow::buttonRect(int row, DownloadRow::Button button) const {
    const QRect line = m_list->visualRect(m_model->index(row));
    if (!line.isValid())
        return {};
    return DownloadDelegate::buttonRect(line, m_model->lineAt(row), button, m_list);
}

void DownloadsWindow::showEvent(QShowEvent *event) {
    // Files may have come and gone while the window was away.
    m_model->forgetFiles();
    QWidget::showEvent(event);
}

// Viewport events are only watched: they still go on to their normal handling. On the list itself,
// Tab and Backtab are consumed so they move between buttons instead of leaving the list. Space,
// Return and Enter press the focused button. Other keys return false, so the list handles them.
bool DownloadsWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_list->viewport())
        followMouse(event);
    if (watched != m_list || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Tab:
        moveKeyboard(1);
        return true;
    case Qt::Key_Backtab:
        moveKeyboard(-1);
        return true;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressWithKeyboard();
        return true;
    default:
        return false;
    }
}

namespace {

// The buttons of a line from top to bottom, and left to right. This run's lines show
// Cancel, OpenFolder and Pause or Retry; earlier ones Open, ShowInFolder or Retry, Remove
// and DeleteFile. Spectrum comes last: an earlier line has it in its last place, and this
// run's in Cancel's, which a saved song's line has no more.
constexpr DownloadRow::Button KeyboardOrder[] = {
    DownloadRow::Cancel, DownloadRow::Open,  DownloadRow::ShowInFolder, DownloadRow::OpenFolder,
    DownloadRow::Pause,  DownloadRow::Retry, DownloadRow::Remove,       DownloadRow::DeleteFile,
    DownloadRow::Spectrum};
// Each line gets nine places, one per button, whichever of them it shows.
constexpr int PerRow = int(std::size(KeyboardOrder));

} // namespace

// To the next button that can be pressed, line after line, round to the first again.
void DownloadsWindow::moveKeyboard(int step) {
    const int places = m_model->rowCount() * PerRow;
    if (places == 0)
        return;
    int place = step > 0 ? -1 : places;
    if (const QModelIndex index = m_delegate->focusIndex(); index.isValid()) {
        const auto *at = std::find(std::begin(KeyboardOrder), std::end(KeyboardOrder),
                                   DownloadRow::Button(m_delegate->focusButton()));
        place = index.row() * PerRow + int(at - std::begin(KeyboardOrder));
    }
    int lineRow = -1;
    DownloadRow line;
    for (int tried = 0; tried < places; ++tried) {
        place = (place + step + places) % places;
        const int row = place / PerRow;
        const DownloadRow::Button button = KeyboardOrder[place % PerRow];
        if (row != lineRow) {
            // The line is fetched once per row, not once per place.
            line = m_model->lineAt(row);
            lineRow = row;
        }
        if (line.shown[button] && line.enabled[button]) {
            m_delegate->setFocusButton(m_model->index(row), button);
            m_list->scrollTo(m_model->index(row));
            m_list->viewport()->update();
            return;
        }
    }
}

// Lights the button under the mouse; lets go of a button held when the mouse is let go
// outside the lines.
void DownloadsWindow::followMouse(const QEvent *event) {
    // A button of -1 means no button. A move or release hit-tests each shown button, and the last
    // match wins. Leave keeps both empty, which clears the hover. Any other event returns without
    // touching it.
    QModelIndex index;
    int button = -1;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        const QPoint at = static_cast<const QMouseEvent *>(event)->position().toPoint();
        index = m_list->indexAt(at);
        if (event->type() == QEvent::MouseButtonRelease && !index.isValid())
            m_delegate->releaseOutside();
        if (!index.isValid())
            break;
        const DownloadRow shown = m_model->lineAt(index.row());
        const QRect line = m_list->visualRect(index);
        for (int i = 0; i < DownloadRow::ButtonCount; ++i) {
            if (shown.shown[i] &&
                DownloadDelegate::buttonRect(line, shown, DownloadRow::Button(i), m_list)
                    .contains(at))
                button = i;
        }
        break;
    }
    case QEvent::Leave:
        break;
    default:
        return;
    }
    // The viewport is repainted only when the hovered button actually changed.
    if (m_delegate->setHoverButton(index, button))
        m_list->viewport()->update();
}

void DownloadsWindow::pressWithKeyboard() {
    const QModelIndex index = m_delegate->focusIndex();
    if (!index.isValid())
        return;
    // The line may have changed since the focus was set, for example a download that finished. The
    // button is pressed only if it is still shown and enabled.
    const auto button = DownloadRow::Button(m_delegate->focusButton());
    const DownloadRow shown = m_model->lineAt(index.row());
    if (shown.shown[button] && shown.enabled[button])
        press(index.row(), button);
    m_list->viewport()->update();
}

// Rows holding an earlier record go to pressEarlier. OpenFolder on a finished download shows its
// file through showFolder. On an unfinished one it falls through to quavrel::press, which opens
// the folder itself.
void DownloadsWindow::press(int row, DownloadRow::Button button) {
    if (const DownloadRecord *record = m_model->recordAt(row)) {
        // A copy: the line may go while a question is asked.
        pressEarlier(DownloadRecord(*record), button);
        return;
    }
    Download *download = m_model->downloadAt(row);
    if (!download)
        return;
    if (button == DownloadRow::OpenFolder && download->state() == Download::State::Completed)
        showFolder(download->filePath());
    else if (button == DownloadRow::Spectrum)
        SpectrumView::open(download->sound(), download->fileName(), this);
    else
        quavrel::press(download, button);
}

void DownloadsWindow::pressEarlier(const DownloadRecord &record, DownloadRow::Button button) {
    switch (button) {
    case DownloadRow::Open:
        openSavedFile(record.filePath);
        break;
    case DownloadRow::ShowInFolder:
        showFolder(record.filePath);
        break;
    case DownloadRow::Remove:
        // Remove and Retry take the record out of both the failure list and the model. The signal
        // goes out only when the model still held the record, and the panel is recounted either
        // way.
        m_earlierFailed.removeAll(record);
        if (m_model->removeRecord(record))
            emit removeRequested(record.rowid);
        showFailures();
        break;
    case DownloadRow::DeleteFile:
        deleteFile(record);
        break;
    case DownloadRow::Retry:
        m_earlierFailed.removeAll(record);
        if (m_model->removeRecord(record))
            emit retryRequested(record);
        showFailures();
        break;
    case DownloadRow::Spectrum:
        SpectrumView::open(record.sound, historyName(record), this);
        break;
    default: // this run's buttons
        break;
    }
}

// An injected m_folderShower, when set, takes the place of showFolderOf.
void DownloadsWindow::showFolder(const QString &filePath) {
    if (m_folderShower)
        m_folderShower(filePath);
    else
        showFolderOf(filePath);
}

// Asks first; then the file goes only if it is still the one the library describes.
void DownloadsWindow::deleteFile(const DownloadRecord &record) {
    const QString caption = QString::fromUtf8(ui::DeleteSavedFile);
    const QString path = oneLineText(record.filePath);
    // No is the default, so a stray Enter keeps the file. The path is reduced to one line and
    // shown as plain text, so it reads literally.
    QMessageBox ask(QMessageBox::Question, caption,
                    QString::fromUtf8(ui::DeleteFileQuestion).arg(path),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setTextFormat(Qt::PlainText);
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    // deleteSavedFile is given the recorded size, used in its check that the file is still the one
    // the library describes. On success the line goes and the owner is told to drop the record. On
    // refusal a modal warning names the path.
    if (deleteSavedFile(record.filePath, record.size)) {
        m_model->removeRecord(record);
        emit removeRequested(record.rowid);
        return;
    }
    QMessageBox refused(QMessageBox::Warning, caption,
                        QString::fromUtf8(ui::FileNotDeleted).arg(path), QMessageBox::Ok, this);
    refused.setTextFormat(Qt::PlainText);
    refused.exec();
}

} // namespace quavrel
