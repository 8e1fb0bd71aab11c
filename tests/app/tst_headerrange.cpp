/*
 * Table-driven checks of HeaderRange's two ways of choosing which UIDs of a folder to fetch. after
 * takes the folder's flags, the last UID the cache holds and a gap count; above takes only the
 * last UID held. Each data row builds a folder from a UID list with every flag at zero, calls one
 * function and compares the count, the UID bounds and the insert-position mark. When the expected
 * count is zero, only the count and emptiness are compared.
 */
#include "HeaderRange.h"

#include <QtTest>

namespace {

// Inclusive run of UIDs: uids(1, 4) gives 1, 2, 3, 4, and a start above the end gives an empty
// list.
QList<uint> uids(uint from, uint to)
{
    QList<uint> keys;
    for (uint uid = from; uid <= to; ++uid)
        keys << uid;
    return keys;
}

// A folder's flags with these UIDs, all unflagged.
QMap2 folderOf(const QList<uint> &keys)
{
    QMap2 flags;
    for (uint uid : keys)
        flags.insert(uid, 0);
    return flags;
}

}

class TestHeaderRange : public QObject
{
    Q_OBJECT

private slots:
    void after_data();
    void after();
    void above_data();
    void above();
};

// With a zero gap count the rows expect every key above lastUid, so 1..13 after 10 gives 11..13,
// count 3. With a positive count they expect that many keys after lastUid, marked atInsertPos.
// When lastUid is not among the keys, as 5 in {4, 7, 9}, the whole folder is expected.
void TestHeaderRange::after_data()
{
    QTest::addColumn<QList<uint>>("keys");
    QTest::addColumn<uint>("lastUid");
    QTest::addColumn<int>("newCount");
    QTest::addColumn<uint>("begin");
    QTest::addColumn<uint>("end");
    QTest::addColumn<uint>("count");
    QTest::addColumn<bool>("atInsertPos");
    QTest::newRow("cache ends with the server: nothing") << uids(1, 10) << 10u << 0 << 0u << 0u << 0u << false;
    QTest::newRow("empty folder, empty cache: nothing") << QList<uint>() << 0u << 0 << 0u << 0u << 0u << false;
    QTest::newRow("gap after 5 of 1..10, two new") << uids(1, 10) << 5u << 2 << 6u << 7u << 2u << true;
    QTest::newRow("append after 10 of 1..13") << uids(1, 13) << 10u << 0 << 11u << 13u << 3u << false;
    QTest::newRow("empty cache, keys 4 7 9") << QList<uint>{4, 7, 9} << 0u << 0 << 4u << 9u << 3u << false;
    // Starting from nothing held, a gap count of 2 over {4, 7, 9} takes only the first two keys:
    // 4..7, count 2.
    QTest::newRow("empty cache with a gap count") << QList<uint>{4, 7, 9} << 0u << 2 << 4u << 7u << 2u << true;
    QTest::newRow("last uid gone from the server") << QList<uint>{4, 7, 9} << 5u << 0 << 4u << 9u << 3u << false;
    // Nine asked for after 2 in 1..4 leaves only 3 and 4, so the count is clamped to 2, not 9.
    QTest::newRow("gap count beyond the keys is clamped") << uids(1, 4) << 2u << 9 << 3u << 4u << 2u << true;
    // UIDs past the signed 32-bit limit must come back unchanged, in the bounds as well as in the
    // count.
    QTest::newRow("uids above 2^31") << QList<uint>{3000000000u, 4000000000u} << 3000000000u << 0
                                     << 4000000000u << 4000000000u << 1u << false;
}

void TestHeaderRange::after()
{
    QFETCH(QList<uint>, keys);
    QFETCH(uint, lastUid);
    QFETCH(int, newCount);
    QFETCH(uint, begin);
    QFETCH(uint, end);
    QFETCH(uint, count);
    QFETCH(bool, atInsertPos);
    const HeaderRange range = HeaderRange::after(folderOf(keys), lastUid, newCount);
    QCOMPARE(range.count, count);
    QCOMPARE(range.isEmpty(), count == 0);
    // An empty range's bounds and mark are not compared, only its count.
    if (count == 0)
        return;
    QCOMPARE(range.uidBegin, begin);
    QCOMPARE(range.uidEnd, end);
    QCOMPARE(range.atInsertPos, atInsertPos);
}

// Unlike after, a last UID missing from the folder still bounds the range: 5 in {4, 7, 9} gives
// 7..9, count 2, and 20 gives nothing.
void TestHeaderRange::above_data()
{
    QTest::addColumn<QList<uint>>("keys");
    QTest::addColumn<uint>("knownLastUid");
    QTest::addColumn<uint>("begin");
    QTest::addColumn<uint>("end");
    QTest::addColumn<uint>("count");
    QTest::newRow("nothing above the last row held") << uids(1, 10) << 10u << 0u << 0u << 0u;
    QTest::newRow("empty folder") << QList<uint>() << 0u << 0u << 0u << 0u;
    QTest::newRow("nothing held: every UID") << QList<uint>{4, 7, 9} << 0u << 4u << 9u << 3u;
    QTest::newRow("three new after 10") << uids(1, 13) << 10u << 11u << 13u << 3u;
    QTest::newRow("last row held gone from the server") << QList<uint>{4, 7, 9} << 5u << 7u << 9u << 2u;
    QTest::newRow("every UID below the last row held") << QList<uint>{4, 7, 9} << 20u << 0u << 0u << 0u;
    QTest::newRow("uids above 2^31") << QList<uint>{3000000000u, 4000000000u} << 3000000000u << 4000000000u
                                     << 4000000000u << 1u;
}

// What a poll's worker fetches on its own; the window takes it only when its merge asks for
// exactly that range.
void TestHeaderRange::above()
{
    QFETCH(QList<uint>, keys);
    QFETCH(uint, knownLastUid);
    QFETCH(uint, begin);
    QFETCH(uint, end);
    QFETCH(uint, count);
    const HeaderRange range = HeaderRange::above(folderOf(keys), knownLastUid);
    QCOMPARE(range.count, count);
    // Every row expects above to leave atInsertPos false, whatever it finds.
    QCOMPARE(range.atInsertPos, false);
    if (count == 0)
        return;
    QCOMPARE(range.uidBegin, begin);
    QCOMPARE(range.uidEnd, end);
}

QTEST_GUILESS_MAIN(TestHeaderRange)
#include "tst_headerrange.moc"
