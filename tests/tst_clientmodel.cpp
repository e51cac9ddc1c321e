// The grid's Qt model over the row store, checked by Qt's model tester through every change the
// program makes: a read's reset, appended and removed rows, edited cells.
#include "core/ClientTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace vx;

namespace {

ClientRows Rows(int count, const char* name = "name") {
    ClientRows rows;
    for (int r = 0; r < count; ++r) {
        const std::string id = std::to_string(r + 1);
        rows.Append({name, "phone", "address", id});
    }
    return rows;
}

} // namespace

class ClientModelTest : public QObject {
    Q_OBJECT
private slots:
    void changesPassTheModelTester();
    void readIsOneReset();
    void cellsTitlesAndRowNumbers();
    void columnsShowTheirFields_data();
    void columnsShowTheirFields();
};

void ClientModelTest::changesPassTheModelTester() {
    ClientTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.ReplaceRows(Rows(50));
    model.AppendEmptyRows(3);
    model.SetCell(NameColumn, 52, "new");
    model.EraseRows(10, 5);
    model.EraseRows(40, 10); // not all in the table: nothing happens
    QCOMPARE(model.rowCount(), 48);
    model.ReplaceRows(Rows(2, "again"));
    QCOMPARE(model.data(model.index(1, NameColumn)).toString(), QString("again"));
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
}

void ClientModelTest::readIsOneReset() {
    ClientTableModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    model.ReplaceRows(Rows(100'000));
    QCOMPARE(resets.count(), 1); // no signal per row
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(model.rowCount(), 100'000);
    QCOMPARE(model.Cell(IdColumn, 99'999), std::string_view("100000"));
}

void ClientModelTest::cellsTitlesAndRowNumbers() {
    ClientTableModel model;
    model.AppendEmptyRows(2);
    model.SetCell(NameColumn, 1, "Пётр");
    model.SetCell(IdColumn, 1, "17");
    QCOMPARE(model.headerData(1, Qt::Vertical).toString(), QString("2")); // shown in column 0
    QCOMPARE(model.data(model.index(1, 0)), QVariant());
    QCOMPARE(model.data(model.index(1, NameColumn)).toString(), QString("Пётр"));
    QCOMPARE(model.data(model.index(1, PhoneColumn)).toString(), QString());
    QCOMPARE(model.data(model.index(1, IdColumn)).toString(), QString("17"));
    QCOMPARE(model.data(model.index(0, NameColumn)).toString(), QString());
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("№"));
    QCOMPARE(model.headerData(NameColumn, Qt::Horizontal).toString(), QString("ФИО"));
    QCOMPARE(model.headerData(IdColumn, Qt::Horizontal).toString(), QString());
    QVERIFY(!(model.flags(model.index(0, NameColumn)) & Qt::ItemIsEditable));
    model.SetCell(0, 0, "x"); // the row number holds no text
    QCOMPARE(model.Cell(0, 0), std::string_view());
}

void ClientModelTest::columnsShowTheirFields_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text"); // what the column shows of the second row; none for -
    QTest::newRow("row number") << 0 << QString("-");
    QTest::newRow("name") << int(NameColumn) << QString("Борис");
    QTest::newRow("phone") << int(PhoneColumn) << QString("+7 2");
    QTest::newRow("address") << int(AddressColumn) << QString("ул. Вторая");
    QTest::newRow("Id") << int(IdColumn) << QString("2");
    QTest::newRow("past the last") << ClientTableModel::Columns << QString("-");
}

void ClientModelTest::columnsShowTheirFields() {
    QFETCH(int, column);
    QFETCH(QString, text);
    ClientRows rows;
    rows.Append({"Анна", "+7 1", "ул. Первая", "1"});
    rows.Append({"Борис", "+7 2", "ул. Вторая", "2"});
    ClientTableModel model;
    model.ReplaceRows(std::move(rows));
    const std::optional<ClientField> field = ClientTableModel::FieldOf(column);
    QCOMPARE(field.has_value(), text != "-");
    const std::string shown = text == "-" ? std::string() : text.toStdString();
    QCOMPARE(model.Cell(column, 1), std::string_view(shown));
    if (field) {
        QCOMPARE(model.Rows().Cell(*field, 1), std::string_view(shown));
        QCOMPARE(model.data(model.index(1, column)).toString(), text);
        // Typing finds by the column's own field, from the first row on.
        QCOMPARE(model.FindStartingWith(column, shown, 0), 1);
        model.SetCell(column, 0, "edited");
        QCOMPARE(model.Rows().Cell(*field, 0), std::string_view("edited"));
    } else {
        QCOMPARE(model.FindStartingWith(column, "", 0), -1);
        model.SetCell(column, 0, "edited"); // nothing to write
        for (int c = NameColumn; c <= IdColumn; ++c)
            QVERIFY(model.Cell(c, 0) != std::string_view("edited"));
    }
}

QTEST_GUILESS_MAIN(ClientModelTest)
#include "tst_clientmodel.moc"
