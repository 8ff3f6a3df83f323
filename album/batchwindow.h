// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "album/batchrunner.h"
#include "album/savedsong.h"

#include <QBitArray>
#include <QHash>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace quavrel {

// "批量下载": the songs found, each with a check box, the quality to start from, whether
// to fall back to a lower one, and each song's state while the batch runs. "停止",
// "关闭" and Escape end the batch alike: no further song is asked, the one being asked is
// given up, and downloads already started go on. While the service has asked the batch to
// wait, the progress line counts down to when it goes on.
// Songs already saved are marked and left out; those saved below the chosen quality are
// saved again when "升级较低品质" is checked. The marks follow the quality and that box;
// between changes, the user's own ticks stand.
class BatchWindow : public QWidget {
    Q_OBJECT
public:
    BatchWindow(const QList<SongLink> &songs, BatchRunner *runner, QWidget *parent = nullptr);

    BatchRunner *runner() const { return m_runner; }
    // Every song the window lists, in the page's order: a song's place is its index + 1.
    const QList<SongLink> &songs() const { return m_songs; }
    // The metadata report of the page the window was opened on.
    QByteArray pageMetadata() const { return m_pageMetadata; }
    void setPageMetadata(const QByteArray &report) { m_pageMetadata = report; }
    QPushButton *downloadButton() const { return m_download; }
    QPushButton *stopButton() const { return m_stop; }
    QCheckBox *fallbackBox() const { return m_fallback; }
    // Whether the songs go into a folder of their album, with its cover and a playlist.
    QCheckBox *albumFolderBox() const { return m_albumFolder; }
    // Whether songs saved below the chosen quality are saved again.
    QCheckBox *upgradeBox() const { return m_upgrade; }
    QAbstractButton *rateButton(int rate) const;
    QTreeWidget *songList() const { return m_list; }
    QLabel *progressLabel() const { return m_progressLabel; }
    // A wait as the countdown shows it: minutes and seconds ("2:00"), whole seconds up.
    static QString countdownText(std::chrono::milliseconds left);

    // The state column of the song in `row`.
    QString stateText(int row) const;

    // The songs already saved, by song id; the songs are marked at once, or, while a batch
    // runs, at the next change of quality or of "升级较低品质".
    void setSaved(const QHash<QString, SavedSong> &saved);
    // What the song in `row` sounded like once saved, by this batch or before; nothing judged
    // when it is not saved. "频谱…" in the row's menu draws it when there is a spectrum.
    SoundRecord soundOf(int row) const;
    // Opens the spectrum of the song in `row`; none when it has none.
    SpectrumView *openSpectrum(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void startBatch();
    void setAllChecked(bool checked);
    void showSong(qsizetype index);
    void showProgress();
    void setRunning(bool running);
    void markSaved();
    void offerSpectrum(const QPoint &at);

    QList<SongLink> m_songs;
    QByteArray m_pageMetadata;
    QStringList m_ids; // each song's id, as the saved songs are keyed
    QHash<QString, SavedSong> m_saved;
    QBitArray m_marked; // rows whose state column holds a mark, not a batch's state
    QList<int> m_rows;  // the list row of each song in the running batch
    BatchRunner *m_runner;
    QTreeWidget *m_list;
    QPushButton *m_selectAll;
    QPushButton *m_selectNone;
    QButtonGroup *m_rates;
    QCheckBox *m_fallback;
    QCheckBox *m_albumFolder;
    QCheckBox *m_upgrade;
    QLabel *m_progressLabel;
    QPushButton *m_download;
    QPushButton *m_stop;
    QPushButton *m_close;
    QTimer m_countdown; // ticks while the batch waits for the service
};

} // namespace quavrel
