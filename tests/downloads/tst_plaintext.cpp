// SPDX-License-Identifier: GPL-3.0-or-later
#include "downloads/plaintext.h"

#include <QTest>

using namespace quavrel;

class TestPlainText : public QObject {
    Q_OBJECT

private slots:
    void oneLinePart_data();
    void oneLinePart();
};

// Each row gives a text, an elide mode, a room in UTF-16 units and the string expected. ElideRight
// keeps the first `room` units and adds "…", so "abcdef" with room 4 gives "abcd…". ElideMiddle
// splits the room between start and end, so room 4 keeps "ab" and "gh".
void TestPlainText::oneLinePart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("shown");

    // One code point but two QChars, so a cut can fall between its halves. In "abc😀de" with room 4
    // the start would end on the high half, and that half is dropped, leaving "abc…".
    const QString smile = QStringLiteral("😀"); // a surrogate pair
    const int right = Qt::ElideRight;
    const int middle = Qt::ElideMiddle;
    QTest::newRow("fits") << "abc" << right << 3 << "abc";
    QTest::newRow("fits, a line break made a space") << "a\nb" << right << 3 << "a b";
    QTest::newRow("its start") << "abcdef" << right << 4 << "abcd…";
    QTest::newRow("its start and end") << "abcdefgh" << middle << 4 << "ab…gh";
    QTest::newRow("no half pair at the start's end")
        << "abc" + smile + "de" << right << 4 << "abc…";
    QTest::newRow("no half pair at the end's start")
        << "abcd" + smile + "e" << middle << 4 << "ab…e";
    // Room 0 still shows a two-character start before the mark.
    QTest::newRow("no room: still a mark") << "abcdef" << right << 0 << "ab…";
    // Five million characters with room 100 come back as exactly the first 100 plus the mark.
    QTest::newRow("megabytes") << QString(5'000'000, u'x') << right << 100
                               << QString(100, u'x') + "…";
}

// Only as much as a line can show is handed on to be laid out.
void TestPlainText::oneLinePart() {
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(int, room);
    QFETCH(QString, shown);
    QCOMPARE(quavrel::oneLinePart(text, Qt::TextElideMode(mode), room), shown);
}

QTEST_APPLESS_MAIN(TestPlainText)
#include "tst_plaintext.moc"
