// The client table and the grid's Qt model over it, with no server: the table is handed what the
// server would answer. Qt's model tester checks every change the program makes: a read's reset,
// appended and removed rows, edited rows; and the filter, whose rows shown stand for the store's
// rows in every call.
#include "gui/ClientTableModel.h"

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

// The table first, so that it is made before the model over it and goes after it.
struct TableHolder {
    ClientTable own_{nullptr};
};

// A table with no session, and the model over it: each change is an operation of the table,
// ended with the answer the server would give.
class TableModel : private TableHolder, public ClientTableModel {
public:
    TableModel() : ClientTableModel(own_) {}

    void ReplaceRows(ClientRows&& rows) { own_.Load(std::move(rows)); }
    void Clear() { ReplaceRows(ClientRows()); }
    // Edits a field of a row shown; the Id is the server's and never edited.
    void SetCell(int column, int row, const std::string& text) {
        const std::optional<ClientField> field = FieldOf(column);
        if (!field || *field == ClientField::Id)
            return;
        ClientFields fields = own_.FieldsOf(row);
        fields[static_cast<std::size_t>(*field)] = text;
        if (own_.Update(row, fields))
            Done();
    }
    void AppendRow(const ClientRows::Texts& texts) {
        if (own_.Insert({std::string(texts[0]), std::string(texts[1]), std::string(texts[2])}))
            Done(std::string(texts[3]));
    }
    void AppendEmptyRows(int count) {
        for (int i = 0; i < count; ++i)
            AppendRow({});
    }
    // Deletes count rows shown from row on; none unless all are there.
    void EraseRows(int row, int count) {
        if (row < 0 || row + count > rowCount())
            return;
        for (int i = 0; i < count; ++i)
            if (own_.Delete(row))
                Done();
    }
    // A drop that takes every row; GiveBack ends it as one cancelled before it changed anything.
    void TakeRows() { own_.Drop(); }
    void GiveBack() {
        ClientTable::Result result;
        result.drop.untouched = true;
        own_.Finish(result);
    }

    int TotalCount() const { return own_.TotalCount(); }
    const ClientRows& Rows() const { return own_.Rows().Store(); }
    bool Filtered() const { return own_.Filtered(); }
    bool FilterWaiting() const { return own_.FilterWaiting(); }
    const QString& Filter() const { return own_.Filter(); }
    int StoreRow(int row) const { return own_.StoreRow(row); }
    int ShownRow(int row) const { return own_.ShownRow(row); }
    void OpenFilter() { own_.OpenFilter(); }
    void SetFilter(const QString& text) { own_.SetFilter(text); }
    void CloseFilter() { own_.CloseFilter(); }
    void WaitForFolding() { own_.WaitForFolding(); }
    ClientTable& table() { return own_; }

private:
    void Done(const std::string& newId = {}) {
        ClientTable::Result result;
        result.newId = newId;
        own_.Finish(result);
    }
};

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

// Seven clients, a1 to a7 with b2 and b5 among them, and the filter line open over them.
void OpenFilterOnSeven(TableModel& model) {
    model.OpenFilter();
    model.ReplaceRows(Clients({{"a1", "", ""},
                               {"b2", "", ""},
                               {"a3", "", ""},
                               {"a4", "", ""},
                               {"b5", "", ""},
                               {"a6", "", ""},
                               {"a7", "", ""}}));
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
    void severalRowsEachAsTheServerAnswers_data();
    void severalRowsEachAsTheServerAnswers();
    void filterAgreesWithAPlainSearch();
    void largeTableFoldsBesideTheWindow();
    void otherUsersChangesMerge_data();
    void otherUsersChangesMerge();
    void otherUsersChangesFindTheirRows_data();
    void otherUsersChangesFindTheirRows();
    void rowsFoundById();
    void undoWhereTheNextClientWent_data();
    void undoWhereTheNextClientWent();
};

void ClientModelTest::changesPassTheModelTester() {
    TableModel model;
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
    TableModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    model.ReplaceRows(Rows(100'000));
    QCOMPARE(resets.count(), 1); // no signal per row
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(model.rowCount(), 100'000);
    QCOMPARE(model.Cell(IdColumn, 99'999), std::string_view("100000"));
}

void ClientModelTest::cellsTitlesAndRowNumbers() {
    TableModel model;
    model.AppendEmptyRows(1);
    model.AppendRow({"", "", "", "17"}); // the Id the server gave
    model.SetCell(NameColumn, 1, "Пётр");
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
    TableModel model;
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
        if (*field != ClientField::Id) { // the server's, never edited
            model.SetCell(column, 0, "edited");
            QCOMPARE(model.Rows().Cell(*field, 0), std::string_view("edited"));
        }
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
    // A phone is found by its digits, whatever separators either side holds.
    QTest::newRow("phone by its digits alone") << "7900123" << QStringList{"4"};
    QTest::newRow("phone with other separators") << "(900)-12" << QStringList{"4"};
    QTest::newRow("phone with a plus and brackets") << "+1 (212)" << QStringList{"2"};
    QTest::newRow("address") << "невский" << QStringList{"1", "5"};
    QTest::newRow("common letter") << "N" << QStringList{"2", "4"};
    QTest::newRow("nowhere") << "щщщ" << QStringList{};
    QTest::newRow("not across texts") << "smith+1" << QStringList{};
    QTest::newRow("the Id is not searched") << "5" << QStringList{};
}

void ClientModelTest::filterMatchesAnyCaseInAnyScript() {
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    TableModel model;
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
    TableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    OpenFilterOnSeven(model);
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

void ClientModelTest::severalRowsEachAsTheServerAnswers_data() {
    QTest::addColumn<int>("second"); // the server's answer for the second row deleted
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("groups"); // what Ctrl+Z can put back afterwards
    QTest::newRow("all deleted") << int(Change::Done) << QStringList{"1", "7"} << 1;
    QTest::newRow("one changed by another user")
        << int(Change::Conflict) << QStringList{"1", "4", "7"} << 1;
    QTest::newRow("one gone already") << int(Change::NoRow) << QStringList{"1", "7"} << 1;
}

void ClientModelTest::severalRowsEachAsTheServerAnswers() {
    QFETCH(int, second);
    QFETCH(QStringList, shown);
    QFETCH(int, groups);
    TableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ClientTable& table = model.table();
    table.RestoreState(DBCreated);
    OpenFilterOnSeven(model);
    model.SetFilter("a");
    // Rows shown 1 to 3 (a3, a4, a6), given in any order: the rows go when the server answers.
    QVERIFY(table.Delete(std::vector<int>{3, 1, 2}));
    QCOMPARE(table.Running(), Operation::DeleteSeveral);
    QCOMPARE(ShownIds(model), QStringList({"1", "3", "4", "6", "7"}));
    ClientTable::Result result;
    result.change = static_cast<Change>(second);
    result.changes = {Change::Done, static_cast<Change>(second), Change::Done};
    result.currents = {{}, {"a4 of another user", "7", ""}, {}};
    table.Finish(result);
    QCOMPARE(ShownIds(model), shown);
    QCOMPARE(model.TotalCount(), 7 - 3 + int(shown.size() == 3));
    if (shown.size() == 3)
        QCOMPARE(model.Cell(NameColumn, 1), std::string_view("a4 of another user"));
    QCOMPARE(table.DeletedCount(), groups);

    // One undo puts the group back where it was, shown whatever the filter holds; a client whose
    // Id another client took stays under a new one.
    QSignalSpy putBack(&table, &ClientTable::rowsPutBack);
    QVERIFY(table.UndoDelete());
    const int back = second == int(Change::Done) ? 3 : 2;
    QCOMPARE(table.Running(), Operation::RestoreSeveral);
    const QStringList all = second == int(Change::NoRow) ? QStringList{"1", "3", "6", "7"}
                                                         : QStringList{"1", "3", "4", "6", "7"};
    QCOMPARE(ShownIds(model), all);
    QCOMPARE(putBack.count(), 1);
    std::vector<int> rows = {int(all.indexOf("3")), int(all.indexOf("6"))};
    if (back == 3)
        rows.insert(rows.begin() + 1, int(all.indexOf("4")));
    QCOMPARE(putBack[0][0].value<std::vector<int>>(), rows);
    ClientTable::Result restored;
    restored.change = Change::Taken;
    restored.changes.assign(static_cast<std::size_t>(back), Change::Done);
    restored.changes.front() = Change::Taken;
    restored.newIds.assign(static_cast<std::size_t>(back), {});
    restored.newIds.front() = "30";
    table.Finish(restored);
    QStringList renewed = all;
    renewed[1] = "30";
    QCOMPARE(ShownIds(model), renewed);
    QCOMPARE(table.DeletedCount(), 0);
    // The folded texts moved with the rows.
    model.SetFilter("a6");
    QCOMPARE(ShownIds(model), QStringList({"6"}));
    model.SetFilter("3");
    QCOMPARE(ShownIds(model), QStringList({"30"}));
    model.CloseFilter();
    renewed.insert(1, "2");
    renewed.insert(renewed.indexOf("6"), "5");
    QCOMPARE(ShownIds(model), renewed);
}

void ClientModelTest::filterFollowsReadsAndTakesAndItsText() {
    TableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.ReplaceRows(Rows(3, "x"));
    model.SetFilter("Y");
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.Filter(), QString("Y"));
    model.ReplaceRows(Clients({{"y", "", ""}, {"x", "", ""}, {"xy", "", ""}})); // a read
    QCOMPARE(ShownIds(model), QStringList({"1", "3"}));
    model.TakeRows(); // a drop takes every row, shown or not
    QCOMPARE(model.TotalCount(), 0);
    QCOMPARE(model.rowCount(), 0);
    model.GiveBack();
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
    TableModel model;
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
        model.WaitForFolding(); // the edits stopped the first folding: it starts again
        QCOMPARE(ShownIds(model), plain(text));
    }
}

void ClientModelTest::largeTableFoldsBesideTheWindow() {
    TableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy folded(&model.table().Rows(), &RowSet::foldingFinished);
    model.ReplaceRows(Rows(120'000, "Name"));
    model.OpenFilter(); // folding starts on its own thread
    model.SetFilter("NAME");
    // Until the texts are folded the text waits, with the rows as they were.
    if (model.FilterWaiting()) {
        QCOMPARE(model.rowCount(), 120'000);
        QVERIFY(folded.wait());
        model.SetFilter("NAME"); // the window's answer to the folding's end
    }
    QVERIFY(!model.FilterWaiting());
    QCOMPARE(model.rowCount(), 120'000);
    model.SetFilter("nobody");
    QCOMPARE(model.rowCount(), 0);

    // A read under the filter shows nothing until its rows are folded, then the matches.
    ClientRows read = Rows(100'000, "x");
    read.Append({"nobody here", "", "", "100001"});
    model.ReplaceRows(std::move(read));
    const bool waited = model.FilterWaiting();
    if (waited) {
        QCOMPARE(model.rowCount(), 0);
        model.EraseRows(0, 1); // nothing shown: nothing erased
        // Another user's change stops the folding rather than wait for it; the folding starts
        // again over the rows as changed.
        Fetched fetched;
        fetched.rows.Append({"nobody either", "", "", "2"});
        model.table().Merge(fetched);
        QCOMPARE(model.Rows().Cell(ClientField::Name, 1), std::string_view("nobody either"));
    }
    model.WaitForFolding();
    QCOMPARE(ShownIds(model), waited ? QStringList({"2", "100001"}) : QStringList({"100001"}));
    QCOMPARE(model.TotalCount(), 100'001);

    // A folding abandoned by a read and a close leaves nothing behind.
    model.ReplaceRows(Rows(80'000));
    model.ReplaceRows(Rows(70'000));
    model.CloseFilter();
    QCOMPARE(model.rowCount(), 70'000);
    QVERIFY(!model.Filtered());
}

void ClientModelTest::otherUsersChangesMerge_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("goneFrom"); // Ids goneFrom to 59 were deleted by the other user
    QTest::newRow("two gone") << "" << 58;
    QTest::newRow("many gone at once") << "" << 21;
    QTest::newRow("two gone, under a filter") << "b" << 58;
    QTest::newRow("many gone at once, under a filter") << "b" << 21;
}

// Another user's changes merge into the rows: changed texts in place, new clients at the end,
// deleted ones gone; under a filter, a client whose texts now hold its text is shown, and the
// rows shown are what the filter finds over the rows merged.
namespace {

// "a" and the number, or "b" for every tenth: a1 ... a9, b10. Appended, not added up: GCC 12's
// optimiser warns of an overlapping copy in a sum of strings.
std::string Lettered(int id) {
    std::string name(1, id % 10 ? 'a' : 'b');
    name.append(std::to_string(id));
    return name;
}

} // namespace

void ClientModelTest::otherUsersChangesMerge() {
    QFETCH(QString, filter);
    QFETCH(int, goneFrom);
    TableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // a1 to a100, every tenth a b: b10, b20...
    ClientRows rows;
    for (int id = 1; id <= 100; ++id)
        rows.Append({Lettered(id), "p", "", std::to_string(id)});
    model.OpenFilter();
    model.ReplaceRows(std::move(rows));
    model.SetFilter(filter);
    model.WaitForFolding();

    Fetched fetched;
    fetched.rows.Append({"b5", "p", "", "5"});     // hidden under the filter before
    fetched.rows.Append({"b20", "q", "", "20"});   // shown, its phone changed
    fetched.rows.Append({"b101", "p", "", "101"}); // added
    fetched.rows.Append({"c102", "p", "", "102"}); // added, not matching
    for (int id = goneFrom; id < 60; ++id)
        fetched.gone.push_back(std::to_string(id));
    const bool many = goneFrom < 40; // and many changed too: the view hears of them at once
    for (int id = 61; many && id <= 99; ++id)
        fetched.rows.Append({Lettered(id), "r", "", std::to_string(id)});
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.table().Merge(fetched);

    QStringList all;
    for (int id = 1; id <= 100; ++id)
        if (id < goneFrom || id >= 60)
            all << QString::number(id);
    all << "101"
        << "102";
    QStringList expected;
    for (const QString& id : all) {
        const int n = id.toInt();
        const bool b = (n % 10 == 0 && n <= 100) || n == 5 || n == 101;
        if (filter.isEmpty() || b)
            expected << id;
    }
    QCOMPARE(ShownIds(model), expected);
    QCOMPARE(model.TotalCount(), int(all.size()));
    QCOMPARE(model.Rows().Cell(ClientField::Phone, int(all.indexOf("20"))), std::string_view("q"));
    if (many) {
        QCOMPARE(model.Rows().Cell(ClientField::Phone, int(all.indexOf("99"))),
                 std::string_view("r"));
        QCOMPARE(changes.size(), filter.isEmpty() ? 1 : 4); // b20, b70, b80, b90 shown
    }
    // The texts folded for the filter follow the rows: the filter typed again finds the same.
    if (!filter.isEmpty()) {
        model.SetFilter("");
        model.SetFilter(filter);
        model.WaitForFolding();
        QCOMPARE(ShownIds(model), expected);
    }
}

void ClientModelTest::otherUsersChangesFindTheirRows_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<qulonglong>("step"); // between one row's Id and the next
    QTest::newRow("a few clients") << 5 << 1ULL;
    QTest::newRow("a large table, its Ids made beside the window") << 60'000 << 1ULL;
    QTest::newRow("Ids far apart") << 5 << 400'000'000ULL;
}

// Other users' changes merged by Id, over rows whose Ids follow no order, twice: the second
// merge finds its rows after the first appended and removed some.
void ClientModelTest::otherUsersChangesFindTheirRows() {
    QFETCH(int, count);
    QFETCH(qulonglong, step);
    TableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Row r's Id, the first row's the largest; past the rows, Ids of clients never read.
    const auto idOf = [&](int r) {
        return std::to_string(1 + (r < count ? count - 1 - r : r) * step);
    };
    ClientRows rows;
    for (int r = 0; r < count; ++r)
        rows.Append({"name " + std::to_string(r), "phone", "address", idOf(r)});
    rows.Append({"being added", "", "", ""}); // no Id yet: named by no merge
    model.ReplaceRows(std::move(rows));
    ClientTable& table = model.table();
    const auto texts = [&](int row) {
        return QString::fromStdString(table.FieldsOf(row)[0] + "|" + table.FieldsOf(row)[1] + "|" +
                                      std::string(table.Cell(ClientField::Id, row)));
    };

    Fetched first; // row 2 changed, row 1 and a client never read gone, one added
    first.rows.Append({"name 2", "new phone", "address", idOf(2)});
    first.rows.Append({"added", "phone", "address", idOf(count)});
    first.gone = {idOf(1), idOf(count + 1)};
    table.Merge(first);
    QCOMPARE(table.Count(), count + 1);
    QCOMPARE(texts(0), QString::fromStdString("name 0|phone|" + idOf(0)));
    QCOMPARE(texts(1), QString::fromStdString("name 2|new phone|" + idOf(2)));
    QCOMPARE(texts(count - 1), QString("being added||"));
    QCOMPARE(texts(count), QString::fromStdString("added|phone|" + idOf(count)));

    Fetched second; // the added client changed, the first row gone
    second.rows.Append({"added", "its phone", "address", idOf(count)});
    second.gone = {idOf(0)};
    table.Merge(second);
    QCOMPARE(table.Count(), count);
    QCOMPARE(texts(0), QString::fromStdString("name 2|new phone|" + idOf(2)));
    QCOMPARE(texts(count - 1), QString::fromStdString("added|its phone|" + idOf(count)));
}

void ClientModelTest::rowsFoundById() {
    // By the Ids' numbers where an Id is one; by text for the rest (a row still being added, an
    // Id another program wrote with a leading zero).
    TableModel model;
    ClientTable& table = model.table();
    ClientRows rows;
    rows.Append({"a1", "", "", "7"});
    rows.Append({"b2", "", "", "017"});
    rows.Append({"a3", "", "", "9"});
    rows.Append({"a4", "", "", ""});
    model.ReplaceRows(std::move(rows));
    QCOMPARE(table.RowWithId("9"), 2);
    QCOMPARE(table.RowWithId("017"), 1);
    QCOMPARE(table.RowWithId("17"), -1);
    QCOMPARE(table.RowWithId("8"), -1);
    QVERIFY(table.HoldsId("7") && table.HoldsId("017") && !table.HoldsId("70"));
    OpenFilterOnSeven(model); // a fresh table: a1 to a7, Ids 1 to 7
    model.SetFilter("a");
    QCOMPARE(table.RowWithId("6"), 3);  // among a1, a3, a4, a6, a7
    QCOMPARE(table.RowWithId("5"), -1); // b5, hidden
    QVERIFY(table.HoldsId("5"));
}

void ClientModelTest::undoWhereTheNextClientWent_data() {
    QTest::addColumn<QStringList>("gone"); // Ids another user deleted after the delete here
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("the next client stays") << QStringList{} << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("the next client went") << QStringList{"4"} << QStringList{"1", "2", "3", "5"};
    QTest::newRow("the next two went") << QStringList{"4", "5"} << QStringList{"1", "2", "3"};
    QTest::newRow("the ones around went: the old row numbers")
        << QStringList{"1", "4"} << QStringList{"5", "2", "3"};
}

// Clients 2 and 3 deleted at once, then other users delete the client after them, and more: one
// Ctrl+Z puts both back where they stood among those left.
void ClientModelTest::undoWhereTheNextClientWent() {
    QFETCH(QStringList, gone);
    QFETCH(QStringList, shown);
    TableModel model;
    ClientTable& table = model.table();
    table.RestoreState(DBCreated);
    model.ReplaceRows(
        Clients({{"r1", "", ""}, {"c2", "", ""}, {"c3", "", ""}, {"r4", "", ""}, {"r5", "", ""}}));
    QVERIFY(table.Delete(std::vector<int>{1, 2}));
    ClientTable::Result result;
    result.changes = {Change::Done, Change::Done};
    table.Finish(result);
    Fetched fetched;
    for (const QString& id : gone)
        fetched.gone.push_back(id.toStdString());
    table.Merge(fetched);
    QVERIFY(table.UndoDelete());
    QCOMPARE(ShownIds(model), shown);
}

QTEST_GUILESS_MAIN(ClientModelTest)
#include "tst_clientmodel.moc"
