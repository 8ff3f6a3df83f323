// SPDX-License-Identifier: GPL-3.0-or-later
// The "设置" window: it shows the settings it is given and gives back what was edited; OK with
// a folder or a naming template that cannot be used warns and keeps the window open with the
// old value, OK with good ones closes it; the folder comes from the chooser it is given.
#include "settings/settingsdialog.h"

#include "audio/songname.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"
#include "tests/support/testhelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quavrel;

namespace {

const QList<std::pair<QString, QString>> RateChoices{
    {QStringLiteral("无损品质"), "flac"},
    {QStringLiteral("超高品质"), "320"},
    {QStringLiteral("高品质"), "236"},
    {QStringLiteral("普通品质"), "128"},
};

Settings changed(const QString &folder) {
    Settings settings;
    settings.downloadFolder = folder;
    settings.nameTemplate = QStringLiteral("{title}");
    settings.albumFolders = false;
    settings.startRate = QStringLiteral("320");
    settings.fallback = false;
    settings.transfers = 5;
    settings.notifySongs = true;
    settings.replaceOnUpgrade = true;
    settings.lyricsTranslation = true;
    settings.continueUnfinished = true;
    settings.albumTrackNames = false;
    return settings;
}

// Answers every message box that shows while it lives with its OK button, keeping what each
// said; a box nobody answers would hold the test for ever.
class BoxAnswerer {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };
    QList<Seen> seen;

    BoxAnswerer() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.append({box->windowTitle(), box->text(), box->icon()});
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

void clickOk(SettingsDialog &dialog) {
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    buttons->button(QDialogButtonBox::Ok)->click();
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsWhatItIsGiven();
    void unknownRateShowsTheBest();
    void refusedValueRestored_data();
    void refusedValueRestored();
    void goodValuesAccepted_data();
    void goodValuesAccepted();
    void cancelledChooserKeepsFolder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_songs; // a folder that takes songs
};

void TestSettingsDialog::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_songs = m_dir->filePath("songs");
    QVERIFY(QDir().mkpath(m_songs));
}

void TestSettingsDialog::cleanup() {
    m_dir.reset();
}

void TestSettingsDialog::showsWhatItIsGiven() {
    const Settings given = changed(m_songs);
    SettingsDialog dialog(given, RateChoices, songNameTemplateRefusal);
    QCOMPARE(dialog.windowTitle(), utf8(ui::SettingsCaption));
    QCOMPARE(dialog.settings(), given);
    QCOMPARE(dialog.folderEdit()->text(), m_songs);
    QVERIFY(dialog.folderEdit()->isReadOnly());
    QCOMPARE(dialog.startRateBox()->count(), 4);
    QCOMPARE(dialog.startRateBox()->currentText(), QStringLiteral("超高品质"));
    QCOMPARE(dialog.transfersBox()->minimum(), 1);
    QCOMPARE(dialog.transfersBox()->maximum(), 5);
}

// An empty rate stands for the best offered; the window then shows it and gives it back.
void TestSettingsDialog::unknownRateShowsTheBest() {
    Settings given = changed(m_songs);
    given.startRate.clear();
    SettingsDialog dialog(given, RateChoices, songNameTemplateRefusal);
    QCOMPARE(dialog.startRateBox()->currentText(), QStringLiteral("无损品质"));
    QCOMPARE(dialog.settings().startRate, QStringLiteral("flac"));
}

void TestSettingsDialog::refusedValueRestored_data() {
    QTest::addColumn<QString>("nameTemplate"); // typed in
    QTest::addColumn<QString>("chosenFolder"); // from the chooser; "<tmp>" is the test's folder
    QTest::addColumn<QString>("warning");      // "%1" stands for the chosen folder

    QTest::newRow("unknown field") << "{artist} - {foo}"
                                   << "" << utf8(ui::TemplateUnknownField).arg("{foo}");
    QTest::newRow("unbalanced brace") << "{title"
                                      << "" << utf8(ui::TemplateUnbalanced);
    QTest::newRow("neither title nor id") << "{artist}"
                                          << "" << utf8(ui::TemplateNoTitle);
    QTest::newRow("folder is a file") << ""
                                      << "<tmp>/file" << utf8(ui::FolderIsFile);
    QTest::newRow("folder under a file") << ""
                                         << "<tmp>/file/sub" << utf8(ui::FolderCannotCreate);
    QTest::newRow("relative folder") << ""
                                     << "Music" << utf8(ui::FolderNotAbsolute);
    QTest::newRow("markup in a folder shown as text")
        << ""
        << "<tmp>/<b>bold</b>" << utf8(ui::FolderIsFile);
}

// OK with a bad value: one warning saying why, the window stays, the field has its old value
// back and every other edit is kept; OK then closes it.
void TestSettingsDialog::refusedValueRestored() {
    QFETCH(QString, nameTemplate);
    QFETCH(QString, chosenFolder);
    QFETCH(QString, warning);

    chosenFolder.replace("<tmp>", m_dir->path());
    QVERIFY(QFile(m_dir->filePath("file")).open(QIODevice::WriteOnly));
    QVERIFY(QDir().mkpath(m_dir->filePath("<b>bold</b>").section('/', 0, -2)));
    QVERIFY(QFile(m_dir->filePath("<b>bold</b>")).open(QIODevice::WriteOnly));
    const Settings given = changed(m_songs);
    SettingsDialog dialog(given, RateChoices, songNameTemplateRefusal);
    dialog.setFolderChooser([&](const QString &) { return chosenFolder; });
    dialog.show();
    if (!nameTemplate.isEmpty())
        dialog.templateEdit()->setText(nameTemplate);
    if (!chosenFolder.isEmpty()) {
        dialog.chooseFolderButton()->click();
        QCOMPARE(dialog.folderEdit()->text(), chosenFolder);
    }
    dialog.transfersBox()->setValue(2);

    BoxAnswerer answerer;
    clickOk(dialog);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, utf8(ui::SettingsRefused));
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Warning);
    QCOMPARE(answerer.seen.first().text,
             warning.contains("%1") ? warning.arg(chosenFolder) : warning);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    Settings expected = given;
    expected.transfers = 2;
    QCOMPARE(dialog.settings(), expected);

    clickOk(dialog);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestSettingsDialog::goodValuesAccepted_data() {
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<QString>("chosenFolder"); // relative to the test's folder

    QTest::newRow("every field and a new folder")
        << "{track}. {artist} - {title} ({album}) {quality} {id}"
        << "new/deeper";
    QTest::newRow("the built-in template") << ""
                                           << "songs";
    QTest::newRow("id alone, a folder with markup") << "{ID}"
                                                    << "<i>x</i>";
}

// OK with good values closes the window without a word; a missing folder is made.
void TestSettingsDialog::goodValuesAccepted() {
    QFETCH(QString, nameTemplate);
    QFETCH(QString, chosenFolder);

    chosenFolder = m_dir->filePath(chosenFolder);
    SettingsDialog dialog(changed(m_songs), RateChoices, songNameTemplateRefusal);
    QStringList asked;
    dialog.setFolderChooser([&](const QString &current) {
        asked.append(current);
        return chosenFolder;
    });
    dialog.show();
    dialog.templateEdit()->setText(nameTemplate);
    dialog.chooseFolderButton()->click();
    QCOMPARE(asked, QStringList{m_songs});
    dialog.startRateBox()->setCurrentIndex(3);

    BoxAnswerer answerer;
    clickOk(dialog);
    QCOMPARE(answerer.seen.size(), 0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    Settings expected = changed(chosenFolder);
    expected.nameTemplate = nameTemplate;
    expected.startRate = QStringLiteral("128");
    QCOMPARE(dialog.settings(), expected);
    QVERIFY(QFileInfo(chosenFolder).isDir());
}

void TestSettingsDialog::cancelledChooserKeepsFolder() {
    SettingsDialog dialog(changed(m_songs), RateChoices, songNameTemplateRefusal);
    dialog.setFolderChooser([](const QString &) { return QString(); });
    dialog.chooseFolderButton()->click();
    QCOMPARE(dialog.folderEdit()->text(), m_songs);
}

QTEST_MAIN(TestSettingsDialog)

#include "tst_settingsdialog.moc"
