// The compact row storage behind the grid, at the size the program must handle.
#include "window/ClientTableModel.h"

#include <QSignalSpy>
#include <QtTest>
#include <array>
#include <stdexcept>
#include <string>

using namespace vx;

namespace {

std::string Text(int row, int column) {
    return "row " + std::to_string(row) + (column == 0 ? " Иванов Иван Иванович" : "") +
           (column == 1 ? " +7 900 000 00 00" : "") + (column == 2 ? " ул. Ленина, д. 1" : "");
}

void Fill(ClientTableModel& model, int rows) {
    model.ResetRows(rows, 4, [](int r, int c) -> std::string_view {
        // A row's texts are kept until the next row is asked for; two threads fill large tables.
        thread_local std::array<std::string, 4> cells;
        cells[static_cast<std::size_t>(c)] = Text(r, c);
        return cells[static_cast<std::size_t>(c)];
    });
}

} // namespace

class ClientModelTest : public QObject {
    Q_OBJECT
private slots:
    void millionRowsFillAndRemoveFromTheMiddle();
    void everyCellAfterFill_data();
    void everyCellAfterFill();
    void failedFillLeavesEmptyTable();
    void cellsAndRowNumbers();
    void editsSurviveCompaction();
    void fewerFieldsLeaveCellsEmpty();
};

void ClientModelTest::millionRowsFillAndRemoveFromTheMiddle() {
    ClientTableModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    Fill(model, 1'000'000);
    QCOMPARE(resets.count(), 1); // one batch, no signal per row
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(model.rowCount(), 1'000'000);
    QCOMPARE(model.Cell(999'999, 4), std::string_view(Text(999'999, 3)));

    model.RemoveRows(500'000, 1);
    model.RemoveRows(250'000, 3);
    QCOMPARE(model.rowCount(), 999'996);
    QCOMPARE(model.Cell(249'999, 1), std::string_view(Text(249'999, 0)));
    QCOMPARE(model.Cell(250'000, 1), std::string_view(Text(250'003, 0)));
    QCOMPARE(model.Cell(499'996, 2), std::string_view(Text(499'999, 1)));
    QCOMPARE(model.Cell(499'997, 2), std::string_view(Text(500'001, 1)));
    QCOMPARE(model.data(model.index(499'997, 0)).toString(), QString("499998"));
}

void ClientModelTest::everyCellAfterFill_data() {
    QTest::addColumn<int>("rows");
    // Below, at and past the size from which two threads share the fill, with an odd count so
    // the halves differ.
    QTest::newRow("one") << 1;
    QTest::newRow("one thread") << ClientTableModel::ParallelFillRows - 1;
    QTest::newRow("two threads") << ClientTableModel::ParallelFillRows;
    QTest::newRow("two threads, odd") << ClientTableModel::ParallelFillRows * 3 + 1;
}

void ClientModelTest::everyCellAfterFill() {
    QFETCH(int, rows);
    ClientTableModel model;
    Fill(model, rows);
    QCOMPARE(model.rowCount(), rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 1; c <= 4; ++c)
            if (model.Cell(r, c) != Text(r, c - 1))
                QFAIL(qPrintable(QString("row %1 column %2").arg(r).arg(c)));
    // Edits after the fill take room of their own and leave the neighbours alone.
    const int middle = rows / 2;
    model.SetCell(middle, 2, "edited");
    model.AppendEmptyRows(1);
    model.SetCell(rows, 1, "appended");
    QCOMPARE(model.Cell(middle, 2), std::string_view("edited"));
    QCOMPARE(model.Cell(middle, 1), std::string_view(Text(middle, 0)));
    QCOMPARE(model.Cell(rows, 1), std::string_view("appended"));
    QCOMPARE(model.Cell(rows, 2), std::string_view());
    if (middle > 0)
        QCOMPARE(model.Cell(middle - 1, 3), std::string_view(Text(middle - 1, 2)));
}

void ClientModelTest::failedFillLeavesEmptyTable() {
    ClientTableModel model;
    Fill(model, 10);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const int rows = ClientTableModel::ParallelFillRows * 2;
    // The failure comes from the second half, which is filled beside the first.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             model.ResetRows(rows, 4, [rows](int r, int) -> std::string_view {
                                 if (r == rows - 1)
                                     throw std::runtime_error("no room");
                                 return "text";
                             }));
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.TextBytes(), std::size_t{0});
    Fill(model, 3);
    QCOMPARE(model.Cell(2, 1), std::string_view(Text(2, 0)));
}

void ClientModelTest::cellsAndRowNumbers() {
    ClientTableModel model;
    model.AppendEmptyRows(2);
    model.SetCell(1, 1, "Пётр");
    model.SetCell(1, 4, "17");
    QCOMPARE(model.data(model.index(1, 0)).toString(), QString("2"));
    QCOMPARE(model.data(model.index(1, 1)).toString(), QString("Пётр"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QString());
    QCOMPARE(model.data(model.index(1, 4)).toString(), QString("17"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString());
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("ФИО"));
    QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QString());
    QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    // Outside the table nothing is read or written.
    model.SetCell(5, 1, "x");
    model.SetCell(0, 0, "x");
    QCOMPARE(model.Cell(5, 1), std::string_view());
    QCOMPARE(model.Cell(0, 0), std::string_view());
}

void ClientModelTest::editsSurviveCompaction() {
    ClientTableModel model;
    Fill(model, 2000);
    // Enough edits to outweigh the live text several times over, so compaction runs.
    for (int round = 0; round < 20; ++round)
        for (int row = 0; row < 2000; row += 7)
            model.SetCell(row, 1 + round % 4, "edit " + std::to_string(round));
    model.RemoveRows(0, 1000);
    QCOMPARE(model.rowCount(), 1000);
    for (int row = 0; row < 1000; ++row) {
        const int original = row + 1000;
        const bool edited = original % 7 == 0;
        QCOMPARE(model.Cell(row, 1), std::string_view(edited ? "edit 16" : Text(original, 0)));
        QCOMPARE(model.Cell(row, 4), std::string_view(edited ? "edit 19" : Text(original, 3)));
    }
    QVERIFY(model.TextBytes() < 4 * 1000 * 60);
}

void ClientModelTest::fewerFieldsLeaveCellsEmpty() {
    ClientTableModel model;
    model.ResetRows(3, 2, [](int, int c) { return std::string_view(c == 0 ? "a" : "b"); });
    QCOMPARE(model.Cell(2, 1), std::string_view("a"));
    QCOMPARE(model.Cell(2, 2), std::string_view("b"));
    QCOMPARE(model.Cell(2, 3), std::string_view());
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
}

QTEST_GUILESS_MAIN(ClientModelTest)
#include "tst_clientmodel.moc"
