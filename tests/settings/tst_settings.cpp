// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file and the download folder's check, on real files: every field kept, a
// hostile file costing only the keys it spoils, a file that is no settings file at all, a
// save that cannot happen leaving the file as it was, and folders that cannot take songs.
#include "settings/downloadfolderrefusal.h"
#include "settings/settings.h"

#include "audio/songname.h"
#include "strings/uistrings.h"
#include "strings/utf8.h"
#include "tests/support/folderfixtures.h"
#include "tests/support/testhelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quavrel;

// Lets Settings be a column type for QTest::addColumn and QFETCH in the data-driven tests below.
Q_DECLARE_METATYPE(quavrel::Settings)

namespace quavrel {
// Every field, for a failed comparison.
char *toString(const Settings &s) {
    // Declared in the namespace of Settings so QTest finds it by argument-dependent lookup and
    // prints every field when a QCOMPARE of two Settings fails. The first arg call fills %1 and %2
    // together, and each later call fills the lowest placeholder still left, up to %12.
    return QTest::toString(QStringLiteral("folder=%1 template=%2 albumFolders=%3 rate=%4 "
                                          "fallback=%5 transfers=%6 notify=%7 replace=%8 "
                                          "lyricsTranslation=%9 continue=%10 perMinute=%11 "
                                          "trackNames=%12")
                               .arg(s.downloadFolder, s.nameTemplate)
                               .arg(s.albumFolders)
                               .arg(s.startRate)
                               .arg(s.fallback)
                               .arg(s.transfers)
                               .arg(s.notifySongs)
                               .arg(s.replaceOnUpgrade)
                               .arg(s.lyricsTranslation)
                               .arg(s.continueUnfinished)
                               .arg(s.requestsPerMinute)
                               .arg(s.albumTrackNames));
}
} // namespace quavrel

namespace {

// The rate codes the store accepts for startRate. The hostileKey rows show that "FLAC", "999" and
// an empty rate are each refused, so a rate must match one of these exactly, case included.
const QStringList Rates{"flac", "320", "236", "128"};

// Every test builds its store with the same rates and the same template check, so a save and a
// later load agree on what is valid.
SettingsStore storeAt(const QString &path) {
    return SettingsStore(path, Rates, songNameTemplateRefusal);
}

// Every field away from its default.
Settings changed() {
    // hostileKey relies on each field here differing from Settings{}. Were a value equal to its
    // default, a key that fell back would look the same as one that was read.
    Settings settings;
    // The non-ASCII folder checks that the file keeps UTF-8 text both ways.
    settings.downloadFolder = QStringLiteral("/music/歌曲");
    settings.nameTemplate = QStringLiteral("{track} {title}");
    settings.albumFolders = false;
    settings.startRate = QStringLiteral("320");
    settings.fallback = false;
    settings.transfers = 5;
    settings.notifySongs = true;
    settings.replaceOnUpgrade = true;
    settings.lyricsTranslation = true;
    settings.continueUnfinished = true;
    settings.requestsPerMinute = 12;
    settings.albumTrackNames = false;
    return settings;
}

// The file changed() makes, as a user could have written it.
QMap<QString, QString> changedLines() {
    // Mirrors changed() key by key, except notifySongs. That value lives under [notifications] as
    // eachSong, which fileText writes on its own. The key "folder" holds downloadFolder.
    return {
        {"folder", "/music/歌曲"},    {"nameTemplate", "{track} {title}"},
        {"albumFolders", "false"},    {"startRate", "320"},
        {"fallback", "false"},        {"transfers", "5"},
        {"replaceOnUpgrade", "true"}, {"lyricsTranslation", "true"},
        {"continueUnfinished", "true"}, {"requestsPerMinute", "12"},
        {"albumTrackNames", "false"},
    };
}

// Writes the INI text by hand rather than through QSettings, so hostile values land in the file
// exactly as given. For example, {"transfers","5"} with eachSong "true" gives
// "[downloads]\ntransfers=5\n\n[notifications]\neachSong=true\n". QMap iteration puts the lines in
// key order.
QByteArray fileText(const QMap<QString, QString> &downloads, const QString &eachSong) {
    QByteArray text = "[downloads]\n";
    for (auto line = downloads.begin(); line != downloads.end(); ++line)
        text += line.key().toUtf8() + '=' + line.value().toUtf8() + '\n';
    return text + "\n[notifications]\neachSong=" + eachSong.toUtf8() + '\n';
}

// Truncate matters when a file is rewritten, as in noSettingsFile: no bytes of the old, longer
// content may remain. A short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

// QTest runs each private slot as one test. A slot named X_data first fills the rows that X is
// then run once for.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void defaultPath();
    void roundTrip_data();
    void roundTrip();
    void savedKeys();
    void missingFile();
    void hostileKey_data();
    void hostileKey();
    void noSettingsFile_data();
    void noSettingsFile();
    void savedOverMalformedFile();
    void failedSave_data();
    void failedSave();
    void folderRefusal_data();
    void folderRefusal();
};

// XDG_CONFIG_HOME is put back before the QCOMPARE, because a failing QCOMPARE returns at once and
// would otherwise leave the environment changed for later tests.
void TestSettings::defaultPath() {
    QTemporaryDir config;
    const QByteArray was = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString path = SettingsStore::defaultPath();
    qputenv("XDG_CONFIG_HOME", was);
    QCOMPARE(path, config.path() + "/quavrel/quavrel.conf");
}

void TestSettings::roundTrip_data() {
    QTest::addColumn<Settings>("settings");

    QTest::newRow("defaults") << Settings{};
    QTest::newRow("every field changed") << changed();
    // What INI files escape or split: commas, quotes, a leading "@", semicolons, backslashes.
    Settings odd = changed();
    // The odd row also moves startRate to "flac" and transfers to 1. With changed() holding 5,
    // both ends of the transfer range are saved and read back; hostileKey shows that 0 and 6 are
    // refused.
    odd.downloadFolder = QStringLiteral("/@music, \"a\"; b\\c =d [e] #f");
    odd.nameTemplate = QStringLiteral("@{title}, \"{id}\"; ;#[x]");
    odd.startRate = QStringLiteral("flac");
    odd.transfers = 1;
    QTest::newRow("characters INI files treat") << odd;
}

// Into a folder that is not there yet, as on a first run.
void TestSettings::roundTrip() {
    QFETCH(Settings, settings);

    QTemporaryDir dir;
    const QString path = dir.filePath("config/quavrel/quavrel.conf");
    // Starts with a marker so the next check can prove that a successful save never writes to the
    // reason.
    QString why = "untouched";
    QVERIFY(storeAt(path).save(settings, &why));
    QCOMPARE(why, "untouched");

    // A fresh store does the load, so nothing held by the saving store can hide what the file
    // actually says.
    SettingsStore store = storeAt(path);
    QCOMPARE(store.load(), settings);
    QCOMPARE(store.loadProblem(), QString());
    // The save made both missing folders and left only the settings file in them, with no
    // temporary or leftover file beside it.
    QCOMPARE(test::folderEntries(dir.filePath("config/quavrel")), QStringList{"quavrel.conf"});
}

// The keys and values a user's file has always held, so that older and newer versions of the
// program read each other's files.
void TestSettings::savedKeys() {
    QTemporaryDir dir;
    const QString path = dir.filePath("quavrel.conf");
    QVERIFY(storeAt(path).save(changed(), nullptr));

    // Reading back through QSettings shows the keys as "section/key" and the values as text, e.g.
    // "downloads/transfers" → "5". This is the shape another version of the program would see.
    const QSettings file(path, QSettings::IniFormat);
    QMap<QString, QString> saved;
    for (const QString &key : file.allKeys())
        saved.insert(key, file.value(key).toString());
    QMap<QString, QString> expected;
    const QMap<QString, QString> lines = changedLines();
    for (auto line = lines.begin(); line != lines.end(); ++line)
        expected.insert("downloads/" + line.key(), line.value());
    // notifySongs is true in changed(), and it is saved under the other section.
    expected.insert("notifications/eachSong", "true");
    QCOMPARE(saved, expected);
}

void TestSettings::missingFile() {
    QTemporaryDir dir;
    SettingsStore store = storeAt(dir.filePath("quavrel.conf"));
    // An absent file is not an error: the defaults come back and no problem is reported.
    QCOMPARE(store.load(), Settings{});
    QCOMPARE(store.loadProblem(), QString());
    // A non-empty default folder is what makes the "empty folder" row of hostileKey tell the
    // fallback apart from the value in the file.
    QVERIFY(!Settings{}.downloadFolder.isEmpty());
}

void TestSettings::hostileKey_data() {
    QTest::addColumn<QString>("key");   // in [downloads], or "eachSong" of [notifications]
    QTest::addColumn<QString>("value"); // as written in the file; "<none>" leaves the key out

    // An absolute path of 5001 characters; its row expects the folder to fall back to the default.
    const QString huge = "/" + QString(5000, u'a');
    // The value is a QString rather than a char pointer so rows can hold built strings such as
    // huge.
    const struct {
        const char *row;
        const char *key;
        QString value;
    } rows[] = {
        {"transfers 0", "transfers", "0"},
        {"transfers 6", "transfers", "6"},
        {"transfers negative", "transfers", "-1"},
        {"transfers in words", "transfers", "abc"},
        {"transfers beyond int", "transfers", "99999999999999999999"},
        {"transfers a fraction", "transfers", "2.5"},
        {"transfers as a byte array", "transfers", "@ByteArray(2)"},
        {"transfers as a rectangle", "transfers", "@Rect(1 2 3 4)"},
        {"transfers as a list", "transfers", "2, 3"},
        {"transfers missing", "transfers", "<none>"},
        {"requests per minute 0", "requestsPerMinute", "0"},
        {"requests per minute 121", "requestsPerMinute", "121"},
        {"requests per minute in words", "requestsPerMinute", "many"},
        {"unknown rate", "startRate", "999"},
        {"rate in another case", "startRate", "FLAC"},
        {"rate empty", "startRate", ""},
        {"template with an unknown field", "nameTemplate", "{title} {foo}"},
        {"template without title", "nameTemplate", "{artist}"},
        {"template unclosed", "nameTemplate", "{title"},
        {"template too long", "nameTemplate", "{title}" + QString(5000, u'x')},
        {"template as a list", "nameTemplate", "{title}, {id}"},
        {"relative folder", "folder", "Music"},
        {"home shorthand", "folder", "~/Music"},
        {"empty folder", "folder", ""},
        {"huge folder", "folder", huge},
        {"folder with a nul", "folder", "/music\\0/x"},
        {"flag in words", "albumFolders", "yes"},
        {"flag empty", "fallback", ""},
        {"flag as a number", "replaceOnUpgrade", "2"},
        {"lyrics flag in words", "lyricsTranslation", "both"},
        {"continuing flag missing", "continueUnfinished", "<none>"},
        {"notice flag in words", "eachSong", "maybe"},
    };
    // Each row's label becomes the data tag shown when that row fails.
    for (const auto &row : rows)
        QTest::newRow(row.row) << QString::fromLatin1(row.key) << row.value;
}

// One spoiled key costs that key alone: the others keep what the file says.
void TestSettings::hostileKey() {
    QFETCH(QString, key);
    QFETCH(QString, value);

    QMap<QString, QString> lines = changedLines();
    // eachSong is not among changedLines, so its hostile value replaces the value passed to
    // fileText instead of a line.
    QString eachSong = "true";
    if (key == "eachSong")
        eachSong = value;
    else if (value == "<none>")
        lines.remove(key);
    else
        lines[key] = value;
    QTemporaryDir dir;
    const QString path = dir.filePath("quavrel.conf");
    QVERIFY(writeFile(path, fileText(lines, eachSong)));

    // Only the spoiled key's field takes its default; every other field keeps what changed()
    // wrote. For example, in the row "transfers 6", transfers becomes defaults.transfers and all
    // else stays as saved. The chain maps file keys to fields, such as "folder" to downloadFolder
    // and "eachSong" to notifySongs.
    Settings expected = changed();
    const Settings defaults;
    if (key == "transfers")
        expected.transfers = defaults.transfers;
    else if (key == "startRate")
        expected.startRate = defaults.startRate;
    else if (key == "nameTemplate")
        expected.nameTemplate = defaults.nameTemplate;
    else if (key == "folder")
        expected.downloadFolder = defaults.downloadFolder;
    else if (key == "albumFolders")
        expected.albumFolders = defaults.albumFolders;
    else if (key == "fallback")
        expected.fallback = defaults.fallback;
    else if (key == "replaceOnUpgrade")
        expected.replaceOnUpgrade = defaults.replaceOnUpgrade;
    else if (key == "lyricsTranslation")
        expected.lyricsTranslation = defaults.lyricsTranslation;
    else if (key == "continueUnfinished")
        expected.continueUnfinished = defaults.continueUnfinished;
    else if (key == "albumTrackNames")
        expected.albumTrackNames = defaults.albumTrackNames;
    else if (key == "eachSong")
        expected.notifySongs = defaults.notifySongs;
    else if (key == "requestsPerMinute")
        expected.requestsPerMinute = defaults.requestsPerMinute;
    SettingsStore store = storeAt(path);
    QCOMPARE(store.load(), expected);
    // A bad single value is not reported as a load problem; loadProblem is kept for a file that
    // cannot be used at all.
    QCOMPARE(store.loadProblem(), QString());
}

void TestSettings::noSettingsFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind"); // "malformed", "unreadable"; how the path is taken

    const QByteArray good = fileText(changedLines(), "true");
    // The explicit size of 16 keeps the bytes after the embedded zero bytes, where the
    // char-pointer constructor would stop.
    QTest::newRow("garbage bytes") << QByteArray("\x7f"
                                                 "ELF\x02\x01\x01\0\0\0[[\xff\n=",
                                                 16)
                                   << "malformed";
    QTest::newRow("not UTF-8") << QByteArray("[downloads]\ntransfers=5\nfolder=/m\xe9t\n")
                               << "malformed";
    // Size 4 keeps the NUL byte inside an otherwise well-formed file.
    QTest::newRow("a nul among good lines") << good + QByteArray("x=\0\n", 4) << "malformed";
    QTest::newRow("unclosed section") << QByteArray("[downloads\ntransfers=5\n") << "malformed";
    // Good settings text followed by 70 KiB of comment characters; the row expects the whole file
    // to be refused as malformed even though every line parses.
    QTest::newRow("too large") << good + QByteArray(70 * 1024, '#') << "malformed";
    // For these kinds the bytes go unused; what sits at the path is made by the kind itself.
    QTest::newRow("a folder") << QByteArray() << "folder";
    QTest::newRow("a pipe nobody writes to") << QByteArray() << "pipe";
    QTest::newRow("a link to nothing") << QByteArray() << "dangling link";
}

// Not a settings file, or none that can be read: the defaults, and one sentence saying so;
// never a wait on a pipe.
void TestSettings::noSettingsFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);

    QTemporaryDir dir;
    const QString path = dir.filePath("quavrel.conf");
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "dangling link")
        QVERIFY(QFile::link(dir.filePath("gone"), path));
    else
        QVERIFY(writeFile(path, bytes));

    SettingsStore store = storeAt(path);
    QCOMPARE(store.load(), Settings{});
    // Only the malformed kind gets the malformed sentence; a folder, a pipe or a dangling link
    // gets the unreadable one. Each sentence has the path filled into %1.
    const char *problem = kind == "malformed" ? ui::SettingsMalformed : ui::SettingsUnreadable;
    QCOMPARE(store.loadProblem(), utf8(problem).arg(path));
    // The next load of a good file forgets the problem.
    if (kind == "malformed") {
        // Only possible for the malformed kind, since the other kinds leave something at the path
        // that is not a regular file.
        QVERIFY(writeFile(path, fileText(changedLines(), "true")));
        QCOMPARE(store.load(), changed());
        QCOMPARE(store.loadProblem(), QString());
    }
}

// Saving replaces a file that could not be read by a good one.
void TestSettings::savedOverMalformedFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("quavrel.conf");
    // An unclosed section with a stray key; the file cannot be loaded.
    QVERIFY(writeFile(path, "[downloads\nstray=1\n"));
    QString why;
    QVERIFY(storeAt(path).save(changed(), &why));
    // why starts empty, and a successful save leaves it so.
    QCOMPARE(why, QString());
    SettingsStore store = storeAt(path);
    QCOMPARE(store.load(), changed());
    QCOMPARE(store.loadProblem(), QString());
    // The save writes the file afresh rather than merging into what was there, so the stray key is
    // gone.
    QVERIFY(!test::fileBytes(path).contains("stray"));
}

void TestSettings::failedSave_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("before"); // the file there before the save
    QTest::addColumn<QString>("reason");

    const QByteArray good = fileText(changedLines(), "true");
    const QString noAccess = utf8(ui::NoWriteAccess);
    QTest::newRow("read-only folder") << "read-only" << good << noAccess;
    QTest::newRow("read-only folder, malformed file")
        << "read-only" << QByteArray("[downloads\nx=1\n") << noAccess;
    // A regular file stands where the settings folder would be made, so the folder cannot be
    // created. before is empty because nothing is written at the path.
    QTest::newRow("a file where its folder goes") << "file in the way" << QByteArray() << noAccess;
    QTest::newRow("full disk") << "full disk" << good << utf8(ui::DiskFull);
}

// A save that cannot happen says why and leaves the file, and the folder, as they were.
void TestSettings::failedSave() {
    QFETCH(QString, how);
    QFETCH(QByteArray, before);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString folder = dir.filePath("quavrel");
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<test::SmallDisk> disk;
    if (how == "full disk") {
        // The small disk is mounted on the folder before the settings file is written, so the file
        // and the filler both land on it.
        disk = std::make_unique<test::SmallDisk>(folder, 64 * 1024);
        if (!disk->mounted())
            QSKIP("mounting a small disk needs root");
    }
    QString path = QDir(folder).filePath("quavrel.conf");
    if (how == "file in the way") {
        QVERIFY(writeFile(dir.filePath("blocker"), "not a folder"));
        path = dir.filePath("blocker/quavrel.conf");
    } else {
        QVERIFY(writeFile(path, before));
    }
    if (how == "full disk") {
        QFile filler(QDir(folder).filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Writes until a write or a flush fails. The flush pushes buffered data out, so the full
        // disk shows itself here and not at a later save.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    std::unique_ptr<test::ReadOnlyFolder> readOnly;
    if (how == "read-only") {
        // The folder is made read-only only after the file is in it, since writing the file
        // afterwards would fail.
        readOnly = std::make_unique<test::ReadOnlyFolder>(folder);
        if (!readOnly->holds())
            QSKIP("cannot make a folder read-only here (needs chattr rights as root)");
    }
    // The listing is taken after all setup, so the compare at the end catches any temporary file
    // the failed save left behind.
    const QStringList entries = test::folderEntries(folder);

    Settings settings = changed();
    // transfers differs from the 5 in before, so a save that wrote even part of the file would
    // change its bytes.
    settings.transfers = 2;
    QString why;
    QVERIFY(!storeAt(path).save(settings, &why));
    QCOMPARE(why, utf8(ui::SettingsNotSaved).arg(path, reason));
    // Nothing exists at path in this case, so only the blocking file is checked, and the test
    // returns before reading path.
    if (how == "file in the way") {
        QCOMPARE(test::fileBytes(dir.filePath("blocker")), "not a folder");
        return;
    }
    QCOMPARE(test::fileBytes(path), before);
    QCOMPARE(test::folderEntries(folder), entries);
}

void TestSettings::folderRefusal_data() {
    // The fixtures every row shares are made in folderRefusal: songs, locked, file and
    // link-to-file.
    QTest::addColumn<QString>("folder");  // "<tmp>" stands for a fresh temporary folder
    QTest::addColumn<QString>("refusal"); // "%1" stands for the folder; empty: accepted

    const QString isFile = utf8(ui::FolderIsFile);
    const QString cannotCreate = utf8(ui::FolderCannotCreate);
    const QString notWritable = utf8(ui::FolderNotWritable);
    QTest::newRow("existing folder") << "<tmp>/songs"
                                     << "";
    QTest::newRow("missing folder made") << "<tmp>/new/deeper"
                                         << "";
    QTest::newRow("a file") << "<tmp>/file" << isFile;
    QTest::newRow("under a file") << "<tmp>/file/sub" << cannotCreate;
    QTest::newRow("a link to a file") << "<tmp>/link-to-file" << isFile;
    QTest::newRow("empty") << "" << utf8(ui::FolderEmpty);
    QTest::newRow("relative") << "Music" << utf8(ui::FolderNotAbsolute);
    QTest::newRow("home shorthand") << "~/Music" << utf8(ui::FolderNotAbsolute);
    // A NUL character inside the path; the row expects the folder to be refused as one that cannot
    // be created.
    QTest::newRow("nul in the path")
        << QStringLiteral("<tmp>/a") + QChar(u'\0') + "b" << cannotCreate;
    // Places nobody may write, root included.
    QTest::newRow("read-only folder") << "/proc" << notWritable;
    // A path under /proc cannot be created, not even by root.
    QTest::newRow("missing disk") << "/proc/nonexistent-mount/x" << cannotCreate;
    QTest::newRow("read-only by its attribute") << "<tmp>/locked" << notWritable;
}

void TestSettings::folderRefusal() {
    QFETCH(QString, folder);
    QFETCH(QString, refusal);

    // Rows under /proc skip where the system has no /proc.
    if (folder.startsWith("/proc") && !QFileInfo(QStringLiteral("/proc/self")).exists())
        QSKIP("no /proc here");
    QTemporaryDir dir;
    // The placeholder is replaced before any setup, so the read-only row below receives the real
    // path.
    folder.replace("<tmp>", dir.path());
    QVERIFY(QDir().mkpath(dir.filePath("songs")));
    QVERIFY(QDir().mkpath(dir.filePath("locked")));
    QVERIFY(writeFile(dir.filePath("file"), "a file"));
    QVERIFY(QFile::link(dir.filePath("file"), dir.filePath("link-to-file")));
    std::unique_ptr<test::ReadOnlyFolder> readOnly;
    // Only this row locks <tmp>/locked; every other row uses that folder unlocked or not at all.
    if (QTest::currentDataTag() == QByteArray("read-only by its attribute")) {
        readOnly = std::make_unique<test::ReadOnlyFolder>(folder);
        if (!readOnly->holds())
            QSKIP("cannot make a folder read-only here (needs chattr rights as root)");
    }

    // A refusal with %1 gets the folder filled in; an empty refusal means the folder is accepted.
    QCOMPARE(downloadFolderRefusal(folder), refusal.contains("%1") ? refusal.arg(folder) : refusal);
    if (refusal.isEmpty()) {
        // The "missing folder made" row shows that accepting a folder also creates it.
        QVERIFY(QFileInfo(folder).isDir());
        // The check leaves nothing behind.
        QCOMPARE(test::folderEntries(folder), QStringList());
    }
    // No row touches the file, including the rows that point at it directly or through the link.
    QCOMPARE(test::fileBytes(dir.filePath("file")), "a file");
}

// Runs under a core application without widgets, since the store and the folder check need no GUI.
QTEST_GUILESS_MAIN(TestSettings)

#include "tst_settings.moc"
