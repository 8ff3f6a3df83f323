// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/batchwindow.h"

#include "downloads/download.h"
#include "song/songrates.h"
#include "strings/characters.h"
#include "strings/hiddencharacters.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStringBuilder>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quavrel {

namespace {

// Turns a song's progress into its state column. A started song is shown by its download: saved
// (with the rate's caption, the quality, and any warning), failed with its reason, or cancelled.
// Otherwise, including when the download pointer has gone null, it reads "started" at its rate.
QString stateText(const BatchRunner::Progress &p) {
    using State = BatchRunner::State;
    switch (p.state) {
    case State::Waiting:
        return utf8(ui::SongWaiting);
    case State::Asking:
        return utf8(ui::SongAsking);
    case State::Started:
        if (const Download *download = p.download) {
            if (download->state() == Download::State::Completed) {
                const QString warning = download->qualityWarning();
                return utf8(ui::SongSaved)
                           .arg(utf8(SongRates[size_t(p.rate)].caption), download->quality()) +
                       (warning.isEmpty() ? QString() : utf8(ui::SongSavedWarning).arg(warning));
            }
            if (download->state() == Download::State::Failed)
                return utf8(ui::FailedBecause) + download->failureReason();
            if (download->state() == Download::State::Cancelled)
                return utf8(ui::Cancelled);
        }
        return utf8(ui::SongStarted).arg(utf8(SongRates[size_t(p.rate)].caption));
    case State::Unavailable:
        return utf8(ui::SongUnavailable);
    case State::Failed:
        return utf8(ui::FailedBecause) + p.failure;
    case State::Stopped:
        return utf8(ui::SongStopped);
    }
    return {};
}

// The longest quality a mark shows, in characters.
constexpr qsizetype QualityLimit = 80;

// The quality as a mark shows it: it comes from the library, so hidden characters are
// dropped and a long one is cut short. The same string, not a copy, when it is fit to show.
QString shownQuality(const QString &quality) {
    // kept stays empty while every character so far is fit to show. At the first hidden character,
    // or the first visible one past the limit, it takes the prefix before that character. After
    // that, each kept character is appended.
    QString kept;
    bool changed = false;
    bool cut = false;
    qsizetype count = 0;
    forEachCharacter(quality, [&](char32_t c, QStringView units) {
        // Hidden characters short-circuit before ++count, so only visible ones are counted. For
        // example, "ab", a hidden character, then "c" yields "abc", and 85 visible characters
        // yield the first 80 plus one more character marking the cut.
        if (isHiddenCharacter(c) || ++count > QualityLimit) {
            if (!changed)
                kept = quality.left(units.data() - quality.constData());
            changed = true;
            cut = count > QualityLimit;
            // False only at the 81st visible character; a hidden character returns true, so the
            // walk goes on past it.
            return !cut;
        }
        if (changed)
            kept.append(units);
        return true;
    });
    if (cut)
        return kept + QChar(0x2026);
    return changed ? kept : quality;
}

} // namespace

BatchWindow::BatchWindow(const QList<SongLink> &songs, BatchRunner *runner, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_songs(songs)
    , m_runner(runner)
    , m_list(new QTreeWidget(this))
    , m_selectAll(new QPushButton(utf8(ui::SelectAll), this))
    , m_selectNone(new QPushButton(utf8(ui::SelectNone), this))
    , m_rates(new QButtonGroup(this))
    , m_fallback(new QCheckBox(utf8(ui::FallBackToLower), this))
    , m_albumFolder(new QCheckBox(utf8(ui::AlbumFolderOption), this))
    , m_upgrade(new QCheckBox(utf8(ui::UpgradeLowerQuality), this))
    , m_progressLabel(new QLabel(this))
    , m_download(new QPushButton(utf8(ui::DownloadButton), this))
    , m_stop(new QPushButton(utf8(ui::StopBatch), this))
    , m_close(new QPushButton(utf8(ui::CloseBatch), this)) {
    // The window takes the runner as its child, so the runner is deleted with the window.
    runner->setParent(this);
    setWindowTitle(utf8(ui::BatchCaption));
    resize(540, 420);

    // Titles come from the page: shown as they are, never as markup (item views do not
    // interpret it).
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({utf8(ui::BatchSongColumn), utf8(ui::BatchStateColumn)});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->resizeSection(1, 230);
    // m_ids and m_marked run parallel to the rows: entry i belongs to top-level item i.
    m_ids.reserve(songs.size());
    m_marked.resize(songs.size());
    for (const SongLink &song : songs) {
        auto *item = new QTreeWidgetItem(m_list, {song.title, QString()});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        m_ids.append(QString::fromStdString(song.id));
    }

    auto *selection = new QHBoxLayout;
    selection->addWidget(m_selectAll);
    selection->addWidget(m_selectNone);
    selection->addStretch();

    auto *quality = new QGroupBox(utf8(ui::BatchQualityGroup), this);
    auto *qualityLayout = new QHBoxLayout(quality);
    // Each radio's id is its index into SongRates, so checkedId() gives the rate directly. It is
    // -1 when none is checked, which is why callers clamp it to 0.
    for (int i = 0; i < int(SongRates.size()); ++i) {
        auto *radio = new QRadioButton(utf8(SongRates[size_t(i)].caption), quality);
        m_rates->addButton(radio, i);
        qualityLayout->addWidget(radio);
    }
    m_rates->button(0)->setChecked(true);
    m_fallback->setChecked(true);
    m_albumFolder->setChecked(true);
    m_progressLabel->setTextFormat(Qt::PlainText);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_progressLabel, 1);
    buttons->addWidget(m_download);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(selection);
    layout->addWidget(quality);
    layout->addWidget(m_fallback);
    layout->addWidget(m_upgrade);
    layout->addWidget(m_albumFolder);
    layout->addLayout(buttons);

    connect(m_selectAll, &QPushButton::clicked, this, [this] { setAllChecked(true); });
    connect(m_selectNone, &QPushButton::clicked, this, [this] { setAllChecked(false); });
    connect(m_download, &QPushButton::clicked, this, &BatchWindow::startBatch);
    // idToggled fires for the button unchecked as well as the one checked; acting only on the
    // checked one runs markSaved once per change.
    connect(m_rates, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            markSaved();
    });
    connect(m_upgrade, &QCheckBox::toggled, this, &BatchWindow::markSaved);
    // Stop goes straight to the runner; the window learns the batch ended through finished.
    connect(m_stop, &QPushButton::clicked, m_runner, &BatchRunner::stop);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &BatchWindow::offerSpectrum);
    connect(m_runner, &BatchRunner::songChanged, this, &BatchWindow::showSong);
    // Controls are enabled again and the final count replaces any countdown.
    connect(m_runner, &BatchRunner::finished, this, [this] {
        setRunning(false);
        showProgress();
    });
    // Often enough that the seconds shown never lag by much.
    m_countdown.setInterval(200);
    connect(&m_countdown, &QTimer::timeout, this, &BatchWindow::showProgress);
    // The timer keeps the countdown moving; showProgress stops it once the wait is over.
    connect(m_runner, &BatchRunner::serverWaiting, this, [this] {
        m_countdown.start();
        showProgress();
    });
    // Sets the idle look at once: "停止" is disabled until a batch starts.
    setRunning(false);
}

QAbstractButton *BatchWindow::rateButton(int rate) const {
    return m_rates->button(rate);
}

QString BatchWindow::stateText(int row) const {
    const QTreeWidgetItem *item = m_list->topLevelItem(row);
    return item ? item->text(1) : QString();
}

void BatchWindow::setSaved(const QHash<QString, SavedSong> &saved) {
    m_saved = saved;
    markSaved();
}

void BatchWindow::markSaved() {
    // While a batch runs, marks are left alone and applied at the next change after it. With
    // nothing saved and no row marked, there is nothing to add or clear.
    if (m_runner->isRunning() || (m_saved.isEmpty() && m_marked.count(true) == 0))
        return;
    // Clamped to 0 because checkedId() is -1 when no radio is checked.
    const int rate = std::max(m_rates->checkedId(), 0);
    const bool upgrade = m_upgrade->isChecked();
    const QString saved = utf8(ui::AlreadySaved);
    const QString upgrading = utf8(ui::WillUpgrade);
    const QString below = utf8(ui::SavedBelowChosen);
    const QString note = utf8(ui::SavedQualityNote);
    {
        // The view would measure each row again for every cell changed; one repaint does.
        const QSignalBlocker blocker(m_list->model());
        for (int row = 0; row < m_ids.size(); ++row) {
            QTreeWidgetItem *item = m_list->topLevelItem(row);
            const auto found = m_saved.constFind(m_ids.at(row));
            // Only a row that carried a mark is reset; any other row keeps its text and its user's
            // tick.
            if (found == m_saved.cend()) {
                // Saved no longer: a song like any other again.
                if (m_marked.testBit(row)) {
                    m_marked.clearBit(row);
                    item->setText(1, QString());
                    item->setToolTip(1, QString());
                    item->setCheckState(0, Qt::Checked);
                }
                continue;
            }
            // A song saved below the chosen rate with "升级较低品质" on reads as upgrading and stays
            // ticked. With the box off, it reads as saved, adds the below note, and is unticked. A
            // song saved at or above the rate is saved and unticked either way.
            const bool lower = savedBelow(*found, rate);
            const QString quality = shownQuality(found->quality);
            QString text = lower && upgrade ? upgrading : saved;
            if (!quality.isEmpty())
                text += note.arg(quality);
            if (lower && !upgrade)
                text += below;
            // The mark may be longer than its column shows.
            item->setText(1, text);
            item->setToolTip(1, text);
            // Overwrites the user's tick on every marked row, so a change of rate or of the box
            // restores the marks' choice.
            item->setCheckState(0, lower && upgrade ? Qt::Checked : Qt::Unchecked);
            m_marked.setBit(row);
        }
    }
    // Needed because the model's signals were blocked: the view heard of none of the changes
    // above.
    m_list->viewport()->update();
}

SoundRecord BatchWindow::soundOf(int row) const {
    if (row < 0 || row >= m_ids.size())
        return {};
    // Saved by this batch: its download knows; else the library's record.
    const qsizetype index = m_rows.indexOf(row);
    if (index >= 0 && index < m_runner->count()) {
        const Download *download = m_runner->progress(index).download;
        if (download && download->state() == Download::State::Completed)
            return download->sound();
    }
    // value() gives a default SavedSong for an unsaved song, so its sound has nothing to draw.
    return m_saved.value(m_ids.at(row)).sound;
}

SpectrumView *BatchWindow::openSpectrum(int row) {
    const SoundRecord sound = soundOf(row);
    if (!sound.hasSpectrum())
        return nullptr;
    // The title column's text names the view.
    return SpectrumView::open(sound, m_list->topLevelItem(row)->text(0), this);
}

void BatchWindow::offerSpectrum(const QPoint &at) {
    const QModelIndex index = m_list->indexAt(at);
    // No menu appears for rows outside the list or without a spectrum.
    if (!index.isValid() || !soundOf(index.row()).hasSpectrum())
        return;
    QMenu menu(this);
    const int row = index.row();
    // The row is captured by value: the menu runs modally inside exec, and the view may change
    // afterwards.
    menu.addAction(utf8(ui::ShowSpectrum), this, [this, row] { openSpectrum(row); });
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

void BatchWindow::setAllChecked(bool checked) {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void BatchWindow::startBatch() {
    if (m_runner->isRunning())
        return;
    QList<SongLink> chosen;
    // Rebuilt in the same order as chosen, so runner index i maps to list row m_rows[i].
    m_rows.clear();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked) {
            chosen.append(m_songs.at(i));
            m_rows.append(i);
            // A checked row's column now shows this batch's state, not a mark.
            m_marked.clearBit(i);
            item->setText(1, utf8(ui::SongWaiting));
            item->setToolTip(1, QString());
        } else if (!m_marked.testBit(i)) {
            // A state of an earlier batch; a song left out for being saved keeps its mark.
            item->setText(1, QString());
            item->setToolTip(1, QString());
        }
    }
    // With nothing ticked, no batch starts. m_rows is already empty, so later songChanged indices
    // fall outside it and are ignored by showSong.
    if (chosen.isEmpty())
        return;
    // Set before start(), which emits songChanged for the first song synchronously.
    setRunning(true);
    m_runner->start(chosen, std::max(m_rates->checkedId(), 0), m_fallback->isChecked());
}

void BatchWindow::showSong(qsizetype index) {
    // index is the runner's, not a row; it is only valid for the batch this window started.
    if (index < 0 || index >= m_rows.size())
        return;
    // A song asked again at a lower rate after the asking had ended runs the batch again.
    if (m_runner->isRunning() && !m_stop->isEnabled())
        setRunning(true);
    if (QTreeWidgetItem *item = m_list->topLevelItem(m_rows.at(index))) {
        // A saved song's line may be longer than its column shows.
        const QString text = quavrel::stateText(m_runner->progress(index));
        item->setText(1, text);
        item->setToolTip(1, text);
    }
    showProgress();
}

QString BatchWindow::countdownText(std::chrono::milliseconds left) {
    // Rounds up to whole seconds and floors at 0. For example, 119001 ms becomes 120 s and shows
    // "2:00", 61000 ms shows "1:01", and any negative wait shows "0:00".
    const long long seconds = std::max<long long>(
        std::chrono::ceil<std::chrono::seconds>(left).count(), 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void BatchWindow::showProgress() {
    // When no wait is set, resumesAt() is the clock's epoch, so left is negative and the plain
    // count is shown.
    const auto left = m_runner->resumesAt() - std::chrono::steady_clock::now();
    if (m_runner->isRunning() && left > left.zero()) {
        m_progressLabel->setText(utf8(ui::ServerAsksToWait)
                                     .arg(countdownText(
                                         std::chrono::ceil<std::chrono::milliseconds>(left))));
        return;
    }
    // Ticks stop once the wait is over; a later serverWaiting starts them again.
    m_countdown.stop();
    m_progressLabel->setText(
        utf8(ui::BatchProgress).arg(m_runner->doneCount()).arg(m_runner->count()));
}

void BatchWindow::setRunning(bool running) {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        // While running, rows lose ItemIsUserCheckable, so ticks cannot change under the batch
        // that was built from them.
        item->setFlags(running ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    }
    m_selectAll->setEnabled(!running);
    m_selectNone->setEnabled(!running);
    for (QAbstractButton *radio : m_rates->buttons())
        radio->setEnabled(!running);
    m_fallback->setEnabled(!running);
    m_albumFolder->setEnabled(!running);
    m_upgrade->setEnabled(!running);
    m_download->setEnabled(!running);
    m_stop->setEnabled(running);
    // A wait may be put by any ask of the service, a single song's or a transfer's too.
    if (running)
        m_countdown.start();
}

void BatchWindow::keyPressEvent(QKeyEvent *event) {
    // Escape ends the batch as "关闭" does, through closeEvent.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BatchWindow::closeEvent(QCloseEvent *event) {
    // No further song is asked and the one being asked is given up before the window closes.
    // Downloads already started are left running.
    m_runner->stop();
    QWidget::closeEvent(event);
}

} // namespace quavrel
