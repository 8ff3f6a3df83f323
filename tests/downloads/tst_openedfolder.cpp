// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/testhelpers.h"

#include "downloads/openedfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace quavrel;

namespace {

// Three distinct contents tell apart what the operation wrote, what stood at the name before, and
// the outside file that a link could reach.
const QByteArray Ours = "written here";
const QByteArray Earlier = "there before";
const QByteArray UserBytes = "the user's own file";

// Returns true only if the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every name in `folder`, links and folders too, sorted.
QStringList entries(const QString &folder) {
    // Hidden and system entries are included so that a dotfile or dangling link left behind is
    // still counted.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A link opened as a folder without following it is refused as not a folder or as a link,
// as the kernel has it.
int asFolderRefusal(int error) {
    // With this mapping, the subfolder rows can expect ENOTDIR alone.
    return error == ELOOP ? ENOTDIR : error;
}

} // namespace

class TestOpenedFolder : public QObject {
    Q_OBJECT
private slots:
    void whatIsAtTheName_data();
    void whatIsAtTheName();
};

// Each row names an operation on the name inside the folder, the errno it must return (0 for
// success), and what stood at the name beforehand.
void TestOpenedFolder::whatIsAtTheName_data() {
    QTest::addColumn<QString>("operation"); // rename, create, replace, subfolder or open
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("there"); // at the name: nothing, file, link or dangling

    QTest::newRow("rename to a free name") << "rename" << 0 << "nothing";
    QTest::newRow("rename onto a file") << "rename" << EEXIST << "file";
    QTest::newRow("rename onto a link") << "rename" << EEXIST << "link";
    QTest::newRow("rename onto a dangling link") << "rename" << EEXIST << "dangling";
    QTest::newRow("create at a free name") << "create" << 0 << "nothing";
    QTest::newRow("create onto a file") << "create" << EEXIST << "file";
    QTest::newRow("create onto a link") << "create" << EEXIST << "link";
    QTest::newRow("create onto a dangling link") << "create" << EEXIST << "dangling";
    QTest::newRow("replace a file") << "replace" << 0 << "file";
    QTest::newRow("replace a link") << "replace" << 0 << "link";
    QTest::newRow("replace a dangling link") << "replace" << 0 << "dangling";
    QTest::newRow("subfolder made") << "subfolder" << 0 << "nothing";
    QTest::newRow("subfolder onto a file") << "subfolder" << ENOTDIR << "file";
    QTest::newRow("subfolder onto a link") << "subfolder" << ENOTDIR << "link";
    QTest::newRow("subfolder onto a dangling link") << "subfolder" << ENOTDIR << "dangling";
    // The download folder is the user's choice, and may be a link.
    QTest::newRow("open through a link") << "open" << 0 << "link";
}

// Nothing is written through a link at the name, and what is there stays unless replaced.
void TestOpenedFolder::whatIsAtTheName() {
    QFETCH(QString, operation);
    QFETCH(int, result);
    QFETCH(QString, there);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir top(root.path());
    // The operations happen in "folder", while "home" stands for places outside it that a link
    // could reach.
    QVERIFY(top.mkpath("folder") && top.mkpath("home/music"));
    QVERIFY(writeFile(top.filePath("home/.bashrc"), UserBytes));
    const bool folderOp = operation == "subfolder" || operation == "open";
    // A dangling link points at home/gone, which is never made. Folder operations are linked to a
    // real directory and file operations to the dotfile, so that writing through the link would
    // change something the checks below look at.
    const QString target = top.filePath(there == "dangling" ? "home/gone"
                                        : folderOp          ? "home/music"
                                                            : "home/.bashrc");
    const QString name = top.filePath("folder/name");
    if (there == "file")
        QVERIFY(writeFile(name, Earlier));
    else if (there != "nothing")
        QVERIFY(QFile::link(target, name));

    const OpenedFolder folder = OpenedFolder::open(top.filePath("folder"));
    QVERIFY(folder.isOpen());
    QCOMPARE(folder.error(), 0);
    // The name itself stays in every case, and after a refused rename the source file stays too.
    QStringList left = {"name"};
    if (operation == "rename") {
        QVERIFY(writeFile(top.filePath("folder/song.part"), Ours));
        // Both ends of the rename use the same opened folder.
        QCOMPARE(folder.renameWithoutReplacing("song.part", folder, "name"), result);
        if (result != 0)
            left << "song.part";
    } else if (operation == "create") {
        QCOMPARE(folder.createFile("name", Ours), result);
    } else if (operation == "replace") {
        QCOMPARE(folder.replaceFile("name", Ours), result);
    } else if (operation == "subfolder") {
        // Missing::Make asks for the subfolder to be created when nothing is at the name.
        const OpenedFolder made = folder.subfolder("name", OpenedFolder::Missing::Make);
        QCOMPARE(asFolderRefusal(made.error()), result);
        QCOMPARE(made.isOpen(), result == 0);
    } else {
        // Opening a path, unlike the operations inside a folder, follows a link, so the file lands
        // in home/music. The test returns early because the checks below expect home/music to be
        // empty.
        const OpenedFolder opened = OpenedFolder::open(name);
        QCOMPARE(opened.error(), result);
        QVERIFY(opened.isOpen());
        QCOMPARE(opened.createFile("song.wav", Ours), 0);
        QCOMPARE(test::fileBytes(top.filePath("home/music/song.wav")), Ours);
        return;
    }

    // Whatever the row, nothing outside the folder was written or created.
    QCOMPARE(test::fileBytes(top.filePath("home/.bashrc")), UserBytes);
    QCOMPARE(entries(top.filePath("home/music")), QStringList());
    QVERIFY(!QFileInfo::exists(top.filePath("home/gone")));
    QCOMPARE(entries(top.filePath("folder")), left);
    const QFileInfo at(name);
    // On refusal a link is still a link, and a file keeps its earlier bytes.
    if (result != 0) {
        QCOMPARE(at.isSymLink(), there != "file");
        if (there == "file")
            QCOMPARE(test::fileBytes(name), Earlier);
    } else if (operation == "subfolder") {
        QVERIFY(at.isDir() && !at.isSymLink());
    } else {
        // A successful create, rename or replace leaves a plain file holding Ours, so replacing a
        // link removes the link rather than writing through it.
        QVERIFY(!at.isSymLink());
        QCOMPARE(test::fileBytes(name), Ours);
    }
}

// QTEST_GUILESS_MAIN is enough here because only files and folders are used, with no widgets.
QTEST_GUILESS_MAIN(TestOpenedFolder)
#include "tst_openedfolder.moc"
