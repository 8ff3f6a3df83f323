// SPDX-License-Identifier: GPL-3.0-or-later
// The batch window's marks for songs already saved, with a runner that never starts: no
// service is asked, no page is loaded.
#include "album/batchwindow.h"
#include "http/cookiestore.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace quavrel;

namespace {

// A window listing songs "1" … "count", its runner's service never asked.
struct WindowFixture {
    explicit WindowFixture(int count) {
        QList<SongLink> songs;
        for (int i = 1; i <= count; ++i)
            songs.append({std::to_string(i), QStringLiteral("song %1").arg(i)});
        window = std::make_unique<BatchWindow>(
            songs, new BatchRunner(
                       [this] {
                           serviceAsked = true;
                           return SongUrlService{"127.0.0.1:1", cookies, {}, {}, {}, {}};
                       },
                       {}));
    }
    ~WindowFixture() { QVERIFY(!serviceAsked); }

    bool checked(int row) const {
        return window->songList()->topLevelItem(row)->checkState(0) == Qt::Checked;
    }
    void setChecked(int row, bool on) {
        window->songList()->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    // Each row as "+ state" when checked, "- state" when not.
    QStringList rows() const {
        QStringList out;
        for (int row = 0; row < window->songList()->topLevelItemCount(); ++row)
            out << (checked(row) ? "+ " : "- ") + window->stateText(row);
        return out;
    }

    CookieStore cookies;
    bool serviceAsked = false;
    std::unique_ptr<BatchWindow> window;
};

const QString Flac = QStringLiteral("FLAC · 44.1 kHz · 16 bit · 3:20");

} // namespace

class TestBatchWindow : public QObject {
    Q_OBJECT
private slots:
    void mark_data();
    void mark();
    void marksFollowRateAndUpgradeBox();
    void savedBeforeAndAfterShow_data();
    void savedBeforeAndAfterShow();
    void savedNoLonger();
    void savedTranscode();
};

// A FLAC saved before whose sound showed a lossy cut counts below lossless: asked for lossless
// with "升级较低品质", it is saved again; its spectrum opens from its line's menu, drawn from
// what the library keeps.
void TestBatchWindow::savedTranscode() {
    SoundRecord sound;
    sound.verdict = SoundRecord::Verdict::SuspectedTranscode;
    sound.cutoffHz = 16000;
    sound.sampleRateHz = 44100;
    sound.bandsDb = QList<float>(256, -40.0f);
    const QString quality =
        QString::fromUtf8("FLAC · 44.1 kHz · 16 bit · 4:05 · 疑似有损转码（频谱止于 16 kHz）");
    WindowFixture f(3);
    f.window->rateButton(0)->setChecked(true);
    f.window->upgradeBox()->setChecked(true);
    f.window->setSaved({{"2", {savedRateIndex(u"flac", sound.suspectedTranscode()), quality,
                               "/music/2.flac", sound}},
                        {"3", {savedRateIndex(u"flac", false), "FLAC", "/music/3.flac", {}}}});
    QCOMPARE(f.rows()[1], "+ 将升级（" + quality + "）");
    QVERIFY(f.rows()[2].startsWith("- "));

    QCOMPARE(f.window->soundOf(1), sound);
    QVERIFY(!f.window->openSpectrum(0)); // not saved
    QVERIFY(!f.window->openSpectrum(2)); // saved, with no spectrum kept
    QPointer<SpectrumView> view = f.window->openSpectrum(1);
    QVERIFY(view);
    QCOMPARE(view->sound(), sound);
    QVERIFY(view->isWindow());
    view->close();
    QTRY_VERIFY(!view);
}

void TestBatchWindow::mark_data() {
    QTest::addColumn<int>("savedRate");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<int>("chosenRate");
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("text");

    // Rates: 0 无损, 1 超高, 2 高, 3 标准.
    const QString mp3 = QStringLiteral("MP3 · 320 kbps");
    const QString below = QStringLiteral("已下载（MP3 · 320 kbps），低于所选品质");
    QTest::newRow("at the chosen rate")
        << 1 << mp3 << 1 << false << false << "已下载（" + mp3 + "）";
    QTest::newRow("better than chosen")
        << 0 << Flac << 3 << false << false << "已下载（" + Flac + "）";
    QTest::newRow("at the chosen rate, upgrading")
        << 1 << mp3 << 1 << true << false << "已下载（" + mp3 + "）";
    QTest::newRow("better than chosen, upgrading")
        << 0 << Flac << 2 << true << false << "已下载（" + Flac + "）";
    QTest::newRow("below chosen") << 1 << mp3 << 0 << false << false << below;
    QTest::newRow("below chosen, upgrading")
        << 1 << mp3 << 0 << true << true << "将升级（" + mp3 + "）";
    QTest::newRow("lowest below the next") << 3 << mp3 << 2 << false << false << below;
    QTest::newRow("no quality") << 2 << QString() << 2 << false << false << "已下载";
    QTest::newRow("no quality, below")
        << 3 << QString() << 1 << false << false << "已下载，低于所选品质";
    QTest::newRow("no quality, upgrading") << 3 << QString() << 1 << true << true << "将升级";
    // The library's contents are outside input: a rate it should not hold is no proof of a
    // good file.
    QTest::newRow("rate past the last") << 4 << mp3 << 3 << false << false << below;
    QTest::newRow("negative rate, upgrading")
        << -1 << mp3 << 0 << true << true << "将升级（" + mp3 + "）";
    QTest::newRow("hidden characters in the quality")
        << 0 << QStringLiteral("FLAC\n\u202E3gp\U000E0041 · 1:00") << 0 << false << false
        << QStringLiteral("已下载（FLAC3gp · 1:00）");
    QTest::newRow("a long quality is cut short")
        << 0 << QString(300, u'长') << 0 << false << false
        << "已下载（" + QString(80, u'长') + QStringLiteral("…）");
    QTest::newRow("a lone surrogate") << 0 << QStringLiteral("FLAC") + QChar(0xD800) << 0 << false
                                      << false << QStringLiteral("已下载（FLAC）");
}

// A saved song is marked, and checked only when it is to be bettered; the others keep
// their tick and an empty state.
void TestBatchWindow::mark() {
    QFETCH(int, savedRate);
    QFETCH(QString, quality);
    QFETCH(int, chosenRate);
    QFETCH(bool, upgrade);
    QFETCH(bool, checked);
    QFETCH(QString, text);

    WindowFixture f(3);
    f.window->rateButton(chosenRate)->setChecked(true);
    f.window->upgradeBox()->setChecked(upgrade);
    f.window->setSaved({{"2", {savedRate, quality, "/music/2.flac"}}});
    QCOMPARE(f.rows(), (QStringList{"+ ", (checked ? "+ " : "- ") + text, "+ "}));
    // The mark may be longer than its column.
    QCOMPARE(f.window->songList()->topLevelItem(1)->toolTip(1), text);
}

// The marks are worked out again when the quality or "升级较低品质" changes, and only then:
// in between, the user's ticks stand; songs not saved keep theirs throughout.
void TestBatchWindow::marksFollowRateAndUpgradeBox() {
    WindowFixture f(4);
    QVERIFY(!f.window->upgradeBox()->isChecked());
    QCOMPARE(f.window->upgradeBox()->text(), QStringLiteral("升级较低品质"));
    f.window->setSaved({{"1", {0, "flac", {}}}, {"2", {2, "236", {}}}, {"4", {1, "320", {}}}});
    QCOMPARE(f.rows(), (QStringList{"- 已下载（flac）", "- 已下载（236），低于所选品质", "+ ",
                                    "- 已下载（320），低于所选品质"}));

    // The user's own choice, kept while other options change.
    f.setChecked(0, true);
    f.setChecked(2, false);
    f.window->fallbackBox()->click();
    f.window->albumFolderBox()->click();
    const QStringList ticked{"+ 已下载（flac）", "- 已下载（236），低于所选品质", "- ",
                             "- 已下载（320），低于所选品质"};
    QCOMPARE(f.rows(), ticked);
    // The radio already chosen, clicked again, changes nothing.
    f.window->rateButton(0)->click();
    QCOMPARE(f.rows(), ticked);

    f.window->rateButton(2)->click();
    QCOMPARE(f.rows(),
             (QStringList{"- 已下载（flac）", "- 已下载（236）", "- ", "- 已下载（320）"}));

    f.window->upgradeBox()->click();
    QCOMPARE(f.rows(),
             (QStringList{"- 已下载（flac）", "- 已下载（236）", "- ", "- 已下载（320）"}));
    f.window->rateButton(1)->click();
    QCOMPARE(f.rows(),
             (QStringList{"- 已下载（flac）", "+ 将升级（236）", "- ", "- 已下载（320）"}));
    f.window->rateButton(0)->click();
    QCOMPARE(f.rows(),
             (QStringList{"- 已下载（flac）", "+ 将升级（236）", "- ", "+ 将升级（320）"}));

    f.setChecked(3, false);
    f.window->upgradeBox()->click();
    QCOMPARE(f.rows(), (QStringList{"- 已下载（flac）", "- 已下载（236），低于所选品质", "- ",
                                    "- 已下载（320），低于所选品质"}));
}

void TestBatchWindow::savedBeforeAndAfterShow_data() {
    QTest::addColumn<bool>("shownFirst");
    QTest::newRow("before show") << false;
    QTest::newRow("after show") << true;
}

void TestBatchWindow::savedBeforeAndAfterShow() {
    QFETCH(bool, shownFirst);

    WindowFixture f(3);
    if (shownFirst) {
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    }
    f.window->rateButton(1)->setChecked(true);
    f.window->setSaved({{"1", {1, "320", {}}}, {"3", {3, QString(), {}}}});
    if (!shownFirst) {
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    }
    QCOMPARE(f.rows(), (QStringList{"- 已下载（320）", "+ ", "- 已下载，低于所选品质"}));
    QTest::mouseClick(f.window->rateButton(3), Qt::LeftButton);
    QCOMPARE(f.rows(), (QStringList{"- 已下载（320）", "+ ", "- 已下载"}));
}

// A song the library no longer holds, told again, is a song like any other; one still held
// keeps its mark.
void TestBatchWindow::savedNoLonger() {
    WindowFixture f(3);
    f.window->setSaved({{"1", {0, "flac", {}}}, {"2", {3, "128", {}}}});
    f.window->setSaved({{"2", {3, "128", {}}}});
    QCOMPARE(f.rows(), (QStringList{"+ ", "- 已下载（128），低于所选品质", "+ "}));
    QCOMPARE(f.window->songList()->topLevelItem(0)->toolTip(1), QString());
    f.window->setSaved({});
    QCOMPARE(f.rows(), (QStringList{"+ ", "+ ", "+ "}));
}

QTEST_MAIN(TestBatchWindow)
#include "tst_batchwindow.moc"
