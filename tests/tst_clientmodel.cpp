// The grid's Qt model over the row store, checked by Qt's model tester through every change the
// program makes: a read's reset, appended and removed rows, edited cells; and the filter, whose
// rows shown stand for the store's rows in every call.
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

// The Ids of the rows shown, in their order.
QStringList ShownIds(const ClientTableModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << QString::fromUtf8(model.Cell(IdColumn, row));
    return ids;
}

// Rows of names, phones and addresses, Ids 1 up.
ClientRows Clients(std::initializer_list<ClientRows::Texts> texts) {
    ClientRows rows;
    int id = 0;
    for (ClientRows::Texts row : texts) {
        const std::string number = std::to_string(++id);
        row[3] = number;
        rows.Append(row);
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
    void filterMatchesAnyCaseInAnyScript_data();
    void filterMatchesAnyCaseInAnyScript();
    void filteredRowsStandForTheStoresRows();
    void filterFollowsReadsAndTakesAndItsText();
    void filterAgreesWithAPlainSearch();
    void largeTableFoldsBesideTheWindow();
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
    QCOMPARE(model.headerData(IdColumn, Qt::Horizontal).toString(), QString("Id"));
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

void ClientModelTest::filterMatchesAnyCaseInAnyScript_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    // 1 Cyrillic with Ё, 2 Latin, 3 Greek with a final sigma, 4 the phone's digits, 5 an address.
    QTest::newRow("cyrillic lower") << "пётр" << QStringList{"1"};
    QTest::newRow("cyrillic upper") << "ЁЛКИН" << QStringList{"1"};
    QTest::newRow("latin mixed") << "sMiTh" << QStringList{"2"};
    QTest::newRow("greek upper, final sigma") << "ΟΔΥΣΣΈΑΣ" << QStringList{"3"};
    QTest::newRow("greek lower") << "οδυσσ" << QStringList{"3"};
    QTest::newRow("digits in the phone") << "900 12" << QStringList{"4"};
    QTest::newRow("address") << "невский" << QStringList{"1", "5"};
    QTest::newRow("common letter") << "N" << QStringList{"2", "4"};
    QTest::newRow("nowhere") << "щщщ" << QStringList{};
    QTest::newRow("not across texts") << "smith+1" << QStringList{};
    QTest::newRow("the Id is not searched") << "5" << QStringList{};
}

void ClientModelTest::filterMatchesAnyCaseInAnyScript() {
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    ClientTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.ReplaceRows(Clients({{"Пётр Ёлкин", "", "Невский пр., 1"},
                               {"John SMITH", "+1 212", "Broadway"},
                               {"Οδυσσέας", "", "Ιθάκη"},
                               {"Anne", "+7 900 123", ""},
                               {"Ли", "", "НЕВСКИЙ ПР., 2"}}));
    model.SetFilter(text);
    QCOMPARE(ShownIds(model), ids);
    QCOMPARE(model.TotalCount(), 5);
    model.SetFilter({});
    QCOMPARE(model.rowCount(), 5);
    QVERIFY(!model.Filtered());
}

void ClientModelTest::filteredRowsStandForTheStoresRows() {
    ClientTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.OpenFilter();
    model.ReplaceRows(Clients({{"a1", "", ""},
                               {"b2", "", ""},
                               {"a3", "", ""},
                               {"a4", "", ""},
                               {"b5", "", ""},
                               {"a6", "", ""},
                               {"a7", "", ""}}));
    model.SetFilter("A");
    QCOMPARE(ShownIds(model), QStringList({"1", "3", "4", "6", "7"}));
    QCOMPARE(model.StoreRow(1), 2);
    QCOMPARE(model.ShownRow(4), -1); // b5 is hidden
    QCOMPARE(model.ShownRow(5), 3);

    // An edit writes the row shown; a row that no longer matches stays until the text changes.
    model.SetCell(NameColumn, 1, "z3");
    QCOMPARE(model.Rows().Cell(ClientField::Name, 2), std::string_view("z3"));
    QCOMPARE(model.Rows().Cell(ClientField::Name, 1), std::string_view("b2"));
    QCOMPARE(ShownIds(model), QStringList({"1", "3", "4", "6", "7"}));

    // Erasing rows shown takes them from the store, neighbours or not, and the rest stay shown.
    model.EraseRows(1, 3); // z3, a4, a6: b5 between them stays
    QCOMPARE(ShownIds(model), QStringList({"1", "7"}));
    QCOMPARE(model.TotalCount(), 4);
    QCOMPARE(model.Rows().Cell(ClientField::Id, 2), std::string_view("5"));
    QCOMPARE(model.StoreRow(1), 3);

    // An added row is shown at the end, whatever it holds.
    model.AppendRow({"new", "", "", "8"});
    QCOMPARE(ShownIds(model), QStringList({"1", "7", "8"}));
    QCOMPARE(model.Cell(IdColumn, 2), std::string_view("8"));
    model.SetCell(NameColumn, 2, "abc");
    model.AppendEmptyRows(1);
    QCOMPARE(model.rowCount(), 4);

    // A new text looks at the store as it is now: edits and additions count, the hidden rows too.
    model.SetFilter("b");
    QCOMPARE(ShownIds(model), QStringList({"2", "5", "8"}));
    model.SetFilter("a");
    QCOMPARE(ShownIds(model), QStringList({"1", "7", "8"}));
    model.SetFilter("ab"); // narrows what "a" kept
    QCOMPARE(ShownIds(model), QStringList({"8"}));
    QCOMPARE(model.FindStartingWith(NameColumn, "A", 0), 0);
    model.SetFilter("a");
    QCOMPARE(model.FindStartingWith(NameColumn, "a7", 0), 1); // a row shown, not the store's
    QCOMPARE(model.FindStartingWith(NameColumn, "b", 0), -1); // b5 is hidden
    model.CloseFilter();
    QCOMPARE(ShownIds(model), QStringList({"1", "2", "5", "7", "8", ""}));
}

void ClientModelTest::filterFollowsReadsAndTakesAndItsText() {
    ClientTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.ReplaceRows(Rows(3, "x"));
    model.SetFilter("Y");
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.Filter(), QString("Y"));
    model.ReplaceRows(Clients({{"y", "", ""}, {"x", "", ""}, {"xy", "", ""}})); // a read
    QCOMPARE(ShownIds(model), QStringList({"1", "3"}));
    ClientRows taken = model.TakeRows(); // a drop takes every row, shown or not
    QCOMPARE(taken.Count(), 3);
    QCOMPARE(model.rowCount(), 0);
    model.ReplaceRows(std::move(taken));
    QCOMPARE(ShownIds(model), QStringList({"1", "3"}));
    resets.clear();
    model.SetFilter("Y");
    QCOMPARE(resets.count(), 0); // the same text changes nothing
    model.SetFilter("  ");
    QCOMPARE(ShownIds(model), QStringList());
    model.SetFilter("");
    QCOMPARE(ShownIds(model), QStringList({"1", "2", "3"}));
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
}

void ClientModelTest::filterAgreesWithAPlainSearch() {
    // Enough rows for the search to run on several threads, with edits and removals between.
    ClientTableModel model;
    ClientRows rows;
    const char* const words[] = {"Иванов", "ПЕТРОВА", "Сидоров", "smith", "Ωμέγα"};
    for (int r = 0; r < 60'000; ++r) {
        const std::string name = std::string(words[r % 5]) + " " + std::to_string(r);
        const std::string id = std::to_string(r + 1);
        rows.Append({name, "+7 " + std::to_string(r % 997), "ул. " + std::to_string(r % 13), id});
    }
    model.ReplaceRows(std::move(rows));
    model.OpenFilter();
    for (int r = 0; r < 300; ++r)
        model.SetCell(NameColumn, r * 7, "Петров " + std::to_string(r));
    model.EraseRows(1000, 500);
    const auto plain = [&](const QString& text) {
        QStringList ids;
        for (int row = 0; row < model.TotalCount(); ++row) {
            const auto cell = [&](ClientField field) {
                return QString::fromUtf8(model.Rows().Cell(field, row));
            };
            if (cell(ClientField::Name).contains(text, Qt::CaseInsensitive) ||
                cell(ClientField::Phone).contains(text, Qt::CaseInsensitive) ||
                cell(ClientField::Address).contains(text, Qt::CaseInsensitive))
                ids << cell(ClientField::Id);
        }
        return ids;
    };
    for (const QString text : {"петров", "петрова 1", "ОМ", "99", "ул. 12", "smith 5999"}) {
        model.SetFilter(text);
        QCOMPARE(ShownIds(model), plain(text));
    }
}

void ClientModelTest::largeTableFoldsBesideTheWindow() {
    ClientTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy folded(&model, &ClientTableModel::foldingFinished);
    model.ReplaceRows(Rows(120'000, "Name"));
    model.OpenFilter(); // folding starts on its own thread
    model.SetFilter("NAME");
    // Until the texts are folded the text waits, with the rows as they were.
    if (model.FilterWaiting()) {
        QCOMPARE(model.rowCount(), 120'000);
        QVERIFY(folded.wait());
        model.ApplyWaitingFilter();
    }
    QVERIFY(!model.FilterWaiting());
    QCOMPARE(model.rowCount(), 120'000);
    model.SetFilter("nobody");
    QCOMPARE(model.rowCount(), 0);

    // A read under the filter shows nothing until its rows are folded, then the matches.
    ClientRows read = Rows(100'000, "x");
    read.Append({"nobody here", "", "", "100001"});
    model.ReplaceRows(std::move(read));
    if (model.FilterWaiting()) {
        QCOMPARE(model.rowCount(), 0);
        model.EraseRows(0, 1); // nothing shown: nothing erased, the folding not disturbed
        model.SetCell(NameColumn, 0, "x"); // a change waits for the folding, then goes on
    }
    model.WaitForFolding();
    QCOMPARE(ShownIds(model), QStringList({"100001"}));
    QCOMPARE(model.TotalCount(), 100'001);

    // A folding abandoned by a read and a close leaves nothing behind.
    model.ReplaceRows(Rows(80'000));
    model.ReplaceRows(Rows(70'000));
    model.CloseFilter();
    QCOMPARE(model.rowCount(), 70'000);
    QVERIFY(!model.Filtered());
}

QTEST_GUILESS_MAIN(ClientModelTest)
#include "tst_clientmodel.moc"
