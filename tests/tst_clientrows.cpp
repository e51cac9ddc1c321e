// The compact row store behind the grid, at the size the program must handle.
#include "core/ClientRows.h"

#include <QtTest>
#include <numeric>
#include <stdexcept>
#include <string>

using namespace vx;

namespace {

std::string Text(int row, int column) {
    return "row " + std::to_string(row) + (column == NameColumn ? " Иванов Иван Иванович" : "") +
           (column == PhoneColumn ? " +7 900 000 00 00" : "") +
           (column == AddressColumn ? " ул. Ленина, д. 1" : "");
}

ClientRows Filled(int count) {
    ClientRows rows;
    for (int r = 0; r < count; ++r) {
        const std::string name = Text(r, NameColumn), phone = Text(r, PhoneColumn),
                          address = Text(r, AddressColumn), id = Text(r, IdColumn);
        rows.Append({name, phone, address, id});
    }
    return rows;
}

} // namespace

class ClientRowsTest : public QObject {
    Q_OBJECT
private slots:
    void everyCellAfterFill_data();
    void everyCellAfterFill();
    void millionRowsRemoveFromTheMiddle();
    void cellsOutsideTheTable();
    void editsSurviveCompaction();
    void movedStoreKeepsItsTexts();
    void longTexts_data();
    void longTexts();
    void findStartingWith_data();
    void findStartingWith();
    void refusesRowsPastItsLimit();
    void refusesTextOnlyWhenTheLiveTextFills_data();
    void refusesTextOnlyWhenTheLiveTextFills();
};

void ClientRowsTest::everyCellAfterFill_data() {
    QTest::addColumn<int>("count");
    // One row; past the first room for rows (4,096) and the first text block (64 KiB); many
    // blocks.
    QTest::newRow("one") << 1;
    QTest::newRow("past the first rooms") << 4097;
    QTest::newRow("many blocks") << 300'001;
}

void ClientRowsTest::everyCellAfterFill() {
    QFETCH(int, count);
    ClientRows rows = Filled(count);
    QCOMPARE(rows.Count(), count);
    for (int r = 0; r < count; ++r)
        for (int c = NameColumn; c <= IdColumn; ++c)
            if (rows.Cell(c, r) != Text(r, c))
                QFAIL(qPrintable(QString("row %1 column %2").arg(r).arg(c)));
    // Edits after the fill take room of their own and leave the neighbours alone.
    const int middle = count / 2;
    rows.SetCell(PhoneColumn, middle, "edited");
    rows.AppendEmpty(1);
    rows.SetCell(NameColumn, count, "appended");
    QCOMPARE(rows.Cell(PhoneColumn, middle), std::string_view("edited"));
    QCOMPARE(rows.Cell(NameColumn, middle), std::string_view(Text(middle, NameColumn)));
    QCOMPARE(rows.Cell(NameColumn, count), std::string_view("appended"));
    QCOMPARE(rows.Cell(PhoneColumn, count), std::string_view());
    if (middle > 0)
        QCOMPARE(rows.Cell(AddressColumn, middle - 1),
                 std::string_view(Text(middle - 1, AddressColumn)));
}

void ClientRowsTest::millionRowsRemoveFromTheMiddle() {
    ClientRows rows = Filled(1'000'000);
    QCOMPARE(rows.Cell(IdColumn, 999'999), std::string_view(Text(999'999, IdColumn)));
    rows.Erase(500'000, 1);
    rows.Erase(250'000, 3);
    rows.Erase(999'990, 7); // not all in the table: nothing goes
    QCOMPARE(rows.Count(), 999'996);
    QCOMPARE(rows.Cell(NameColumn, 249'999), std::string_view(Text(249'999, NameColumn)));
    QCOMPARE(rows.Cell(NameColumn, 250'000), std::string_view(Text(250'003, NameColumn)));
    QCOMPARE(rows.Cell(PhoneColumn, 499'996), std::string_view(Text(499'999, PhoneColumn)));
    QCOMPARE(rows.Cell(PhoneColumn, 499'997), std::string_view(Text(500'001, PhoneColumn)));
    QCOMPARE(rows.Cell(IdColumn, 999'995), std::string_view(Text(999'999, IdColumn)));
}

void ClientRowsTest::cellsOutsideTheTable() {
    ClientRows rows;
    QCOMPARE(rows.Cell(NameColumn, 0), std::string_view());
    rows.AppendEmpty(2);
    rows.SetCell(NameColumn, 1, "Пётр");
    rows.SetCell(IdColumn, 1, "17");
    QCOMPARE(rows.Cell(NameColumn, 1), std::string_view("Пётр"));
    QCOMPARE(rows.Cell(IdColumn, 1), std::string_view("17"));
    QCOMPARE(rows.Cell(PhoneColumn, 1), std::string_view());
    QCOMPARE(rows.Cell(NameColumn, 0), std::string_view());
    // Outside the table nothing is read or written.
    rows.SetCell(NameColumn, 2, "x");
    rows.SetCell(0, 0, "x");
    rows.SetCell(IdColumn + 1, 0, "x");
    QCOMPARE(rows.Cell(NameColumn, 2), std::string_view());
    QCOMPARE(rows.Cell(NameColumn, -1), std::string_view());
    QCOMPARE(rows.Cell(0, 0), std::string_view());
    QCOMPARE(rows.Cell(IdColumn + 1, 0), std::string_view());
    QCOMPARE(rows.Count(), 2);
}

void ClientRowsTest::editsSurviveCompaction() {
    ClientRows rows = Filled(2000);
    // Enough edits to outweigh the live text several times over, so compaction runs.
    for (int round = 0; round < 20; ++round)
        for (int row = 0; row < 2000; row += 7)
            rows.SetCell(NameColumn + round % 4, row, "edit " + std::to_string(round));
    rows.Erase(0, 1000);
    QCOMPARE(rows.Count(), 1000);
    for (int row = 0; row < 1000; ++row) {
        const int original = row + 1000;
        const bool edited = original % 7 == 0;
        QCOMPARE(rows.Cell(NameColumn, row),
                 std::string_view(edited ? "edit 16" : Text(original, NameColumn)));
        QCOMPARE(rows.Cell(IdColumn, row),
                 std::string_view(edited ? "edit 19" : Text(original, IdColumn)));
    }
    QVERIFY(rows.TextBytes() < 4 * 1000 * 60);
}

void ClientRowsTest::movedStoreKeepsItsTexts() {
    ClientRows first = Filled(5000);
    ClientRows second = std::move(first);
    QCOMPARE(first.Count(), 0);
    QCOMPARE(first.TextBytes(), std::size_t{0});
    QCOMPARE(second.Cell(AddressColumn, 4999), std::string_view(Text(4999, AddressColumn)));
    first = Filled(3);
    second = std::move(first); // the 5,000 rows are released here
    QCOMPARE(second.Count(), 3);
    QCOMPARE(second.Cell(NameColumn, 2), std::string_view(Text(2, NameColumn)));
    second.Clear();
    QCOMPARE(second.Count(), 0);
    second.Append({"a", "b", "c", "d"});
    QCOMPARE(second.Cell(IdColumn, 0), std::string_view("d"));
}

void ClientRowsTest::longTexts_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("length");
    // A text of up to 65,534 bytes keeps the short form; from 65,535 on the row takes the long.
    QTest::newRow("short form, longest") << int(NameColumn) << 65'534;
    QTest::newRow("long form, shortest") << int(PhoneColumn) << 65'535;
    QTest::newRow("long form, in the Id") << int(IdColumn) << 300'000;
}

void ClientRowsTest::longTexts() {
    QFETCH(int, column);
    QFETCH(int, length);
    const std::string text(static_cast<std::size_t>(length), 'x');
    ClientRows rows = Filled(3);
    rows.SetCell(column, 1, text);
    QCOMPARE(rows.Cell(column, 1).size(), text.size());
    QVERIFY(rows.Cell(column, 1) == text);
    for (int c = NameColumn; c <= IdColumn; ++c)
        if (c != column)
            QCOMPARE(rows.Cell(c, 1), std::string_view(Text(1, c)));
    // Appended whole, and kept through the compaction that edits bring.
    ClientRows::Texts texts{"a", "b", "c", "d"};
    texts[static_cast<std::size_t>(column - NameColumn)] = text;
    rows.Append(texts);
    for (int round = 0; round < 40; ++round)
        rows.SetCell(AddressColumn == column ? NameColumn : AddressColumn, 0,
                     std::string(10'000, static_cast<char>('a' + round % 26)));
    rows.Erase(0, 1);
    QVERIFY(rows.Cell(column, 0) == text);
    QVERIFY(rows.Cell(column, 2) == text);
    QCOMPARE(rows.Cell(NameColumn, 1), std::string_view(Text(2, NameColumn)));
    QVERIFY(rows.TextBytes() < 2 * (2 * text.size() + 20'000) + 64 * 1024); // waste bounded
}

void ClientRowsTest::findStartingWith_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("found");
    // Rows: "Anna", "anton", "Ёлкин", "ёж", a text with a byte that starts no character, "".
    QTest::newRow("from the first") << "an" << 0 << 0;
    QTest::newRow("from a later row") << "AN" << 1 << 1;
    QTest::newRow("round past the last") << "anna" << 2 << 0;
    QTest::newRow("Cyrillic without regard to case") << "ЁЖ" << 0 << 3;
    QTest::newRow("longer than the text") << "annabel" << 0 << -1;
    QTest::newRow("found nowhere") << "я" << 4 << -1;
    QTest::newRow("after a malformed byte") << "x\xff" << 0 << -1;
    QTest::newRow("a from past the end") << "ё" << 99 << 2;
}

void ClientRowsTest::findStartingWith() {
    QFETCH(QString, prefix);
    QFETCH(int, from);
    QFETCH(int, found);
    ClientRows rows;
    for (const char* name : {"Anna", "anton", "Ёлкин", "ёж", "x\xff\xfe", ""})
        rows.Append({name, "1", "a", "1"});
    QCOMPARE(rows.FindStartingWith(NameColumn, prefix.toStdString(), from), found);
    QCOMPARE(rows.FindStartingWith(PhoneColumn, "1", from), std::clamp(from, 0, 5));
}

void ClientRowsTest::refusesRowsPastItsLimit() {
    ClientRows rows(ClientRows::Limits{.rows = 3});
    rows.Append({"a", "b", "c", "d"});
    rows.AppendEmpty(2);
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.Append({"e"}));
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.AppendEmpty(1));
    QCOMPARE(rows.Count(), 3);
    QCOMPARE(rows.Cell(IdColumn, 0), std::string_view("d"));
    rows.Erase(1, 1);
    rows.Append({"f"});
    QCOMPARE(rows.Cell(NameColumn, 2), std::string_view("f"));
    // The limit stays with the store when it is emptied or moved.
    rows.Clear();
    rows.AppendEmpty(3);
    ClientRows moved = std::move(rows);
    QVERIFY_THROWS_EXCEPTION(std::length_error, moved.AppendEmpty(1));
    QCOMPARE(moved.Count(), 3);
}

void ClientRowsTest::refusesTextOnlyWhenTheLiveTextFills_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("short rows") << 1000;
    QTest::newRow("long rows") << 70'000; // their lengths lie in the text, and move with it
}

// A store that holds the text of ten rows, each of another length, refuses an eleventh; once
// rows are erased or edited it makes room from what they left behind, and refuses again only when
// the live text fills it.
void ClientRowsTest::refusesTextOnlyWhenTheLiveTextFills() {
    QFETCH(int, size);
    const auto name = [size](int i) {
        return std::string(static_cast<std::size_t>(size + i), static_cast<char>('a' + i));
    };
    const auto phone = [](int i) { return "+7 900 " + std::to_string(i); };
    const auto bytes = [&](int i) {
        return name(i).size() + phone(i).size() + (size > 65'534 ? 16 : 0);
    };
    std::size_t ten = 0;
    for (int i = 0; i < 10; ++i)
        ten += bytes(i);
    ClientRows rows(ClientRows::Limits{.textBytes = ten});
    for (int i = 0; i < 10; ++i)
        rows.Append({name(i), phone(i)});
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.Append({"x"}));
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.SetCell(AddressColumn, 9, "x"));
    QCOMPARE(rows.Count(), 10);
    QVERIFY(rows.Cell(NameColumn, 9) == name(9));
    QVERIFY(rows.Cell(AddressColumn, 9).empty());

    rows.Erase(0, 1);
    // Room only once the erased row's text is gone; the row's phone moves with the compaction.
    rows.SetCell(NameColumn, 0, name(0));
    rows.SetCell(PhoneColumn, 0, phone(0));
    rows.Erase(1, 3); // rows 2 to 4
    for (const int i : {1, 2, 3, 4})
        rows.Append({name(i), phone(i)});
    QCOMPARE(rows.TextBytes(), ten); // the live text fills the store, nothing else is held
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.Append({"x"}));
    const std::vector<int> held = {0, 5, 6, 7, 8, 9, 1, 2, 3, 4};
    QCOMPARE(rows.Count(), 10);
    for (int row = 0; row < 10; ++row) {
        const int i = held[static_cast<std::size_t>(row)];
        QVERIFY(rows.Cell(NameColumn, row) == name(i));
        QCOMPARE(rows.Cell(PhoneColumn, row), std::string_view(phone(i)));
    }
}

QTEST_GUILESS_MAIN(ClientRowsTest)
#include "tst_clientrows.moc"
