// The compact row storage behind the grid, at the size the program must handle.
#include "window/ClientTableModel.h"

#include <QSignalSpy>
#include <QtTest>
#include <string>

using namespace vx;

namespace {

std::string Text(int row, int column) {
    return "row " + std::to_string(row) + (column == 0 ? " Иванов Иван Иванович" : "") +
           (column == 1 ? " +7 900 000 00 00" : "") + (column == 2 ? " ул. Ленина, д. 1" : "");
}

void Fill(ClientTableModel& model, int rows) {
    std::string cell; // must outlive each call of the callback only
    model.ResetRows(rows, 4, [&](int r, int c) -> std::string_view {
        cell = Text(r, c);
        return cell;
    });
}

} // namespace

class ClientModelTest : public QObject {
    Q_OBJECT
private slots:
    void millionRowsFillAndRemoveFromTheMiddle();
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
