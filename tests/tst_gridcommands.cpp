// The client table's commands against the real server as a person drives them with keys: deleted
// clients put back with Ctrl+Z, several selected rows deleted at once, and the current client and
// the view's place kept through a read, an edit, an add and an undo.
#include "db/ClientDatabase.h"
#include "gui/ClientGrid.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/RowEditor.h"
#include "tests/support/GuiSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <memory>

using namespace vx;
using test::Click;

namespace {

// Logged in with every right, the database created with clients "client 001" to "client N"
// (phone and address after them, Ids 2 to N + 1) and read, sorted by name; the focus in the grid.
class Table : public test::MainWindowFixture {
public:
    explicit Table(int clients) : MainWindowFixture(test::MainWindowStart().WithDatabase()) {
        test::Sql("db_company_management",
                  "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) SELECT "
                  "'client ' || lpad(n::text, 3, '0'), 'phone ' || n, 'address ' || n FROM "
                  "generate_series(1, " +
                      std::to_string(clients) + ") AS n");
        Press(Qt::Key_F5);
        Wait();
    }

    // A key pressed in the grid, the window in front as a person has it.
    void Press(int key, Qt::KeyboardModifiers modifiers = {}) {
        FocusTheGrid();
        QTest::keyClick(&Grid(), Qt::Key(key), modifiers);
    }
    void Undo() { Press(Qt::Key_Z, Qt::ControlModifier); }

    // Makes the client named name current, in the middle of the view.
    void Choose(const QString& name) {
        const int row = static_cast<int>(test::ColumnTexts(Grid(), NameColumn).indexOf(name));
        if (row < 0)
            qFatal("no client %s", qPrintable(name));
        Grid().SetRow(row);
        Grid().scrollTo(Grid().Model().index(row, NameColumn), QAbstractItemView::PositionAtCenter);
    }
    QString CurrentId() const { return Grid().Cells(IdColumn, Grid().Row()); }
    QString CurrentName() const { return Grid().Cells(NameColumn, Grid().Row()); }
    // How far below the top of the view the current row is.
    int CurrentOffset() const { return Grid().rowViewportPosition(Grid().Row()); }
    // The grid's rows with this Id.
    int RowsWithId(const QString& id) const { return static_cast<int>(Ids().count(id)); }
    // A click on the row of the client named name, with modifiers (Shift, Ctrl) as a person
    // selects several rows.
    void ClickOn(const QString& name, Qt::KeyboardModifiers modifiers) {
        for (int row = 0; row < Grid().Rows(); ++row)
            if (Grid().Cells(NameColumn, row) == name) {
                const QModelIndex cell = Grid().Model().index(row, NameColumn);
                Grid().scrollTo(cell);
                QTest::mouseClick(Grid().viewport(), Qt::LeftButton, modifiers,
                                  Grid().visualRect(cell).center());
                return;
            }
        qFatal("no client %s", qPrintable(name));
    }
    // The grid's rows by name: "name|Id" a line, in the grid's order.
    QStringList Shown() const {
        QStringList rows;
        for (int row = 0; row < Grid().Rows(); ++row)
            rows << Grid().Cells(NameColumn, row) + "|" + Grid().Cells(IdColumn, row);
        return rows;
    }
    // The names of the rows selected, in the grid's order.
    QStringList SelectedNames() const {
        QStringList names;
        for (int row = 0; row < Grid().Rows(); ++row)
            if (Grid().selectionModel()->isRowSelected(row))
                names << Grid().Cells(NameColumn, row);
        return names;
    }
    // Whether the current row is wholly in the view.
    bool CurrentInView() const {
        const QRect cell = Grid().visualRect(Grid().Model().index(Grid().Row(), NameColumn));
        return Grid().Row() >= 0 && Grid().viewport()->rect().contains(cell);
    }
    // Deletes the client named name with the Delete key; returns its Id.
    QString Delete(const QString& name) {
        Choose(name);
        const QString id = CurrentId();
        Press(Qt::Key_Delete);
        Wait();
        return id;
    }
};

} // namespace

class GridCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { VX_REQUIRE_TEST_SERVER(); }
    void undoPutsDeletedClientsBack_data();
    void undoPutsDeletedClientsBack();
    void undoNeedsTheRightToDelete();
    void undoWhenTheIdIsTaken();
    void undoWithoutTheServer();
    void severalSelectedDeletedAtOnce_data();
    void severalSelectedDeletedAtOnce();
    void placeKept_data();
    void placeKept();
    void placeFoundWhileTheRowsCome();
    void deleteAnsweredAfterAnotherDesksEdit();
};

void GridCommandsTest::undoPutsDeletedClientsBack_data() {
    QTest::addColumn<QStringList>("deleted");
    QTest::newRow("one") << QStringList{"client 004"};
    QTest::newRow("several") << QStringList{"client 004", "client 009", "client 002"};
}

void GridCommandsTest::undoPutsDeletedClientsBack() {
    QFETCH(QStringList, deleted);
    Table program(60);
    const std::string before = test::ClientsById();
    const QStringList shown = program.Shown();
    QStringList ids;
    for (const QString& name : deleted)
        ids << program.Delete(name);
    QVERIFY(test::ClientsById() != before);
    const int rows = program.Grid().Rows();
    QCOMPARE(program.state.Table.DeletedCount(), deleted.size());
    // Most recent first: each Ctrl+Z puts one back, under its own Id, into the table and into the
    // grid's row it held, current, selected and in view.
    program.Choose("client 050");
    for (qsizetype i = deleted.size() - 1; i >= 0; --i) {
        program.Undo();
        QCOMPARE(program.state.Table.Running(), Operation::Restore);
        program.Wait();
        const std::string row =
            test::Sql("db_company_management", "SELECT vcName, vcPhone, vcAddress FROM tb_clients "
                                               "WHERE Id = " +
                                                   ids[i].toStdString());
        const QString number = deleted[i].section(' ', 1).remove(QRegularExpression("^0+"));
        QCOMPARE(QString::fromStdString(row),
                 deleted[i] + "|phone " + number + "|address " + number + "\n");
        QCOMPARE(program.RowsWithId(ids[i]), 1);
        QCOMPARE(program.CurrentId(), ids[i]);
        QCOMPARE(program.SelectedNames(), QStringList{deleted[i]});
        QVERIFY(program.CurrentInView());
    }
    QCOMPARE(program.Shown(), shown);
    QCOMPARE(test::ClientsById(), before);
    QCOMPARE(program.Grid().Rows(), rows + deleted.size());
    QCOMPARE(program.state.Table.DeletedCount(), 0);
    program.Undo(); // nothing left to put back
    QCOMPARE(program.state.Table.Running(), Operation::None);
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void GridCommandsTest::undoNeedsTheRightToDelete() {
    Table program(5);
    const std::string before = test::ClientsById();
    const QString id = program.Delete("client 003");
    program.mainWindow().ApplyUserRights(EditUsers | EditDBAndT);
    program.Undo();
    QCOMPARE(program.state.Table.Running(), Operation::None);
    QCOMPARE(program.RowsWithId(id), 0);
    program.mainWindow().ApplyUserRights(AllRights);
    program.Undo();
    program.Wait();
    QCOMPARE(test::ClientsById(), before);
}

void GridCommandsTest::undoWhenTheIdIsTaken() {
    Table program(5);
    const QStringList shown = program.Shown();
    const QString older = program.Delete("client 002");
    const QString id = program.Delete("client 004");
    // Another user gives the Id to a client of theirs.
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress, Id ) VALUES ( 'Other', '1', "
              "'a', " +
                  id.toStdString() + " )");
    QTRY_COMPARE(program.RowsWithId(id), 1); // seen live, the other user's client under the Id
    program.Undo();
    program.Wait();
    // The client comes back in its row under a new Id, and the box says which.
    const QString newId = program.CurrentId();
    QCOMPARE(program.CurrentName(), QString("client 004"));
    QVERIFY(newId != id && !newId.isEmpty());
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(program.boxes.messages[0].text),
             "Id " + id +
                 " занят другим клиентом: удалённый клиент возвращён в таблицу под новым Id " +
                 newId + ".\n");
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE Id = " +
                           newId.toStdString()),
             std::string("client 004|phone 4|address 4\n"));
    QCOMPARE(program.RowsWithId(id), 1); // the other user's
    QCOMPARE(program.state.Table.DeletedCount(), 1);
    program.Undo();
    program.Wait();
    QCOMPARE(program.RowsWithId(older), 1);
    QStringList expected = shown;
    expected.replace(expected.indexOf("client 004|" + id), "client 004|" + newId);
    expected << "Other|" + id;
    QCOMPARE(program.Shown(), expected);
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
}

void GridCommandsTest::undoWithoutTheServer() {
    if (qEnvironmentVariableIsEmpty("VX_TEST_SERVER_CONTROL"))
        QFAIL("the test command's server control is missing (run through scripts/test.sh)");
    Table program(5);
    const std::string before = test::ClientsById();
    const QString id = program.Delete("client 003");
    QVERIFY(test::ControlServer("stop"));
    program.Undo();
    program.Wait();
    QVERIFY(test::ControlServer("start"));
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    const QString text = QString::fromStdString(program.boxes.messages[0].text);
    QVERIFY2(text.startsWith("Error in row insertion.\r\n"), qPrintable(text));
    QVERIFY2(text.endsWith("Клиента с Id " + id +
                           " нельзя вернуть: нет соединения с сервером. Ctrl+Z можно повторить.\n"),
             qPrintable(text));
    QCOMPARE(program.RowsWithId(id), 0);
    // Kept: once the server is back, Ctrl+Z puts it back.
    QCOMPARE(program.state.Table.DeletedCount(), 1);
    program.Undo();
    program.Wait();
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    QCOMPARE(test::ClientsById(), before);
    QCOMPARE(program.RowsWithId(id), 1);
}

void GridCommandsTest::severalSelectedDeletedAtOnce_data() {
    QTest::addColumn<QString>("select");  // how the rows are selected
    QTest::addColumn<bool>("yes");        // the answer to the question
    QTest::addColumn<QString>("changed"); // a client another user changes meanwhile
    QTest::addColumn<QStringList>("deleted");
    const QStringList three = {"client 003", "client 004", "client 005"};
    QTest::newRow("Shift+click, Нет") << "shift" << false << "" << QStringList();
    QTest::newRow("Shift+click, Да") << "shift" << true << "" << three;
    QTest::newRow("Ctrl+click, Да")
        << "ctrl" << true << "" << QStringList{"client 003", "client 006", "client 009"};
    QTest::newRow("Shift+click, one changed meanwhile")
        << "shift" << true << "client 004" << QStringList{"client 003", "client 005"};
    QTest::newRow("one row") << "one" << true << "" << QStringList{"client 003"};
    QTest::newRow("Ctrl+A: every row, the last one with them")
        << "all" << true << "" << QStringList();
}

void GridCommandsTest::severalSelectedDeletedAtOnce() {
    QFETCH(QString, select);
    QFETCH(bool, yes);
    QFETCH(QString, changed);
    QFETCH(QStringList, deleted);
    Table program(10);
    const std::string before = test::ClientsById();
    const QStringList shown = program.Shown();
    program.Choose("client 003");
    if (select == "shift") {
        program.ClickOn("client 005", Qt::ShiftModifier);
    } else if (select == "ctrl") {
        program.ClickOn("client 006", Qt::ControlModifier);
        program.ClickOn("client 009", Qt::ControlModifier);
    } else if (select == "all") {
        program.Press(Qt::Key_A, Qt::ControlModifier);
    }
    if (!changed.isEmpty())
        test::Sql("db_company_management", "UPDATE tb_clients SET vcPhone = 'changed' WHERE "
                                           "vcName = '" +
                                               changed.toStdString() + "'");
    program.boxes.AnswerNextQuestion(yes);
    program.Press(Qt::Key_Delete);
    program.Wait();

    // Several rows ask first, naming how many; one row, or every row, asks nothing.
    const bool asks = select == "shift" || select == "ctrl";
    QCOMPARE(program.boxes.questions.size(), std::size_t{asks});
    if (asks) {
        QCOMPARE(program.boxes.questions[0].caption, std::string("Velkanorimex"));
        QCOMPARE(program.boxes.questions[0].text, std::string("Удалить выбранных клиентов: 3?"));
    }
    QStringList left = shown;
    for (const QString& name : deleted)
        left.removeIf([&](const QString& row) { return row.startsWith(name + "|"); });
    QCOMPARE(program.Shown(), left);
    for (const QString& name : deleted)
        QCOMPARE(test::Sql("db_company_management", "SELECT count(*) FROM tb_clients WHERE vcName "
                                                    "= '" +
                                                        name.toStdString() + "'"),
                 std::string("0\n"));
    QCOMPARE(test::Sql("db_company_management", "SELECT count(*) FROM tb_clients"),
             std::to_string(11 - deleted.size()) + "\n"); // with the sample row
    if (changed.isEmpty()) {
        QVERIFY(program.boxes.messages.empty());
    } else {
        // The client another user changed stays, with their texts, and the box says so.
        QCOMPARE(program.boxes.messages.size(), std::size_t{1});
        const QString text = QString::fromStdString(program.boxes.messages[0].text);
        QVERIFY2(text.startsWith("Error in row deletion.\r\nКлиента с Id ") &&
                     text.contains(" изменил другой пользователь: \"client 004\", \"changed\", "
                                   "\"address 4\".\n") &&
                     text.endsWith("Удалено клиентов: 2 из 3; остальные остались в таблице.\n"),
                 qPrintable(text));
        for (int row = 0; row < program.Grid().Rows(); ++row)
            if (program.Grid().Cells(NameColumn, row) == changed)
                QCOMPARE(program.Grid().Cells(PhoneColumn, row), QString("changed"));
    }
    if (deleted.isEmpty()) {
        QCOMPARE(test::ClientsById(), before);
        QCOMPARE(program.state.Table.DeletedCount(), 0);
        return;
    }
    // One Ctrl+Z puts the whole group back, under their own Ids.
    QCOMPARE(program.state.Table.DeletedCount(), 1);
    program.Undo();
    QCOMPARE(program.state.Table.Running(),
             deleted.size() > 1 ? Operation::RestoreSeveral : Operation::Restore);
    program.Wait();
    QCOMPARE(program.state.Table.DeletedCount(), 0);
    QCOMPARE(program.boxes.messages.size(), std::size_t{!changed.isEmpty()});
    // Each back in the row it held, the group selected, its first current.
    QCOMPARE(program.Shown(), shown);
    QCOMPARE(program.SelectedNames(), deleted);
    QCOMPARE(program.CurrentName(), deleted.front());
    QVERIFY(program.CurrentInView());
    QCOMPARE(QString::fromStdString(test::ClientsById()).count('\n'), 11);
    if (changed.isEmpty())
        QCOMPARE(test::ClientsById(), before);
}

void GridCommandsTest::placeKept_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("read, a client added above") << "read";
    QTest::newRow("read, the current client gone") << "read, gone";
    QTest::newRow("read, with typing in the row editor") << "read, typing";
    QTest::newRow("edit") << "edit";
    QTest::newRow("add") << "add";
    QTest::newRow("undo: the client put back becomes current") << "undo";
}

void GridCommandsTest::placeKept() {
    QFETCH(QString, command);
    Table program(200);
    ClientGrid& grid = program.Grid();
    if (command == "undo")
        program.Delete("client 050");
    program.Choose("client 120");
    const QString id = program.CurrentId();
    const int row = grid.Row();
    const int offset = program.CurrentOffset();
    const int top = grid.verticalScrollBar()->value();
    QVERIFY(top > 0 && offset > 0); // well down the table, not at the view's top
    RowEditor& editor = program.rowEditor();
    if (command == "read, typing") {
        program.Press(Qt::Key_Return);
        editor.findChild<QLineEdit*>("edPhone")->setText("+7 typed");
    }
    if (command.startsWith("read")) {
        test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                           "VALUES ( 'a first client', '1', 'a' )");
        if (command == "read, gone")
            test::Sql("db_company_management",
                      "DELETE FROM tb_clients WHERE Id = " + id.toStdString());
        program.Press(Qt::Key_F5);
    } else if (command == "edit") {
        program.Press(Qt::Key_Return);
        editor.findChild<QLineEdit*>("edPhone")->setText("+7 900");
        Click(&editor, "btProcess");
    } else if (command == "add") {
        program.Press(Qt::Key_Insert);
        editor.findChild<QLineEdit*>("edName")->setText("a new client");
        editor.findChild<QLineEdit*>("edPhone")->setText("1");
        editor.findChild<QLineEdit*>("edAddress")->setText("a");
        Click(&editor, "btProcess");
    } else {
        program.Undo();
    }
    program.Wait();
    QVERIFY(program.boxes.messages.empty());
    if (command == "read, gone") {
        // The row of the same number, the view where it was.
        QCOMPARE(grid.Row(), row);
        QCOMPARE(grid.verticalScrollBar()->value(), top);
        return;
    }
    if (command == "undo") {
        // Where the user looks next: the client back in its row between its neighbours.
        QCOMPARE(program.CurrentName(), QString("client 050"));
        QCOMPARE(grid.Cells(NameColumn, grid.Row() - 1), QString("client 049"));
        QVERIFY(program.CurrentInView());
        return;
    }
    QCOMPARE(program.CurrentId(), id);
    QCOMPARE(program.CurrentName(), QString("client 120"));
    QCOMPARE(program.CurrentOffset(), offset);
    QCOMPARE(grid.Row(), command.startsWith("read") ? row + 1 : row);
    if (command == "read, typing") // the first screen of the read stood in meanwhile
        QCOMPARE(editor.findChild<QLineEdit*>("edPhone")->text(), QString("+7 typed"));
    QVERIFY(grid.selectionModel()->isRowSelected(grid.Row(), {}));
    if (command == "edit")
        QCOMPARE(grid.Cells(PhoneColumn, grid.Row()), QString("+7 900"));
}

// A table read again whose rows take their time: they show as they come, and the client that was
// current is current again, at the same height in the view, once it has come with a screen of
// rows after it, before the read ends. The row editor, and what was typed in it, waits for the
// end.
void GridCommandsTest::placeFoundWhileTheRowsCome() {
    qputenv("PGOPTIONS", test::SlowReadOptions);
    Table program(2000);
    qunsetenv("PGOPTIONS");
    ClientGrid& grid = program.Grid();
    const int count = grid.Rows();
    const QString name = grid.Cells(NameColumn, 600);
    program.Choose(name);
    const QString id = program.CurrentId();
    const int offset = program.CurrentOffset();
    program.Press(Qt::Key_Return);
    QLineEdit& phone = *program.rowEditor().findChild<QLineEdit*>("edPhone");
    phone.setText("+7 typed");
    test::SlowReads(100, 0.1);
    const ClientTable& table = program.state.Table;
    program.Press(Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(grid.Rows() < count || !table.Busy(), 20000); // the first rows
    QTRY_VERIFY_WITH_TIMEOUT(program.CurrentId() == id || !table.Busy(), 20000);
    QVERIFY2(table.Busy(), "the read ended before the client was current again");
    QVERIFY(grid.Rows() < count);
    QCOMPARE(program.CurrentName(), name);
    QCOMPARE(program.CurrentOffset(), offset);
    program.Wait();
    QCOMPARE(grid.Rows(), count);
    QCOMPARE(program.CurrentId(), id);
    QCOMPARE(program.CurrentOffset(), offset);
    QCOMPARE(phone.text(), QString("+7 typed"));

    // The user goes to another row while the rows come: the grid stays there.
    program.Press(Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(grid.Rows() < count || !table.Busy(), 20000);
    QVERIFY(table.Busy());
    program.Press(Qt::Key_Down);
    const int chosen = grid.Row();
    program.Wait();
    QCOMPARE(grid.Row(), chosen);
}

// Three clients selected and Delete pressed; while the question is open, another desk's edit of
// one of them reaches this grid. "Да" deletes the two as they were when asked, and the edited one
// stays, with the other desk's texts and a box: the delete is guarded by what the user saw.
void GridCommandsTest::deleteAnsweredAfterAnotherDesksEdit() {
    Table program(10);
    program.Choose("client 003");
    program.ClickOn("client 005", Qt::ShiftModifier);
    const auto other = test::OtherCopy();
    const std::string id =
        test::Sql("db_company_management", "SELECT Id FROM tb_clients WHERE vcName = 'client 004'");
    bool merged = false;
    program.boxes.whileAsked = [&](const test::RecordedBox&) {
        Report report;
        QCOMPARE(other->UpdateClient("client 004", "changed", "address 4",
                                     id.substr(0, id.size() - 1),
                                     {"client 004", "phone 4", "address 4"}, report),
                 Change::Done);
        QTRY_VERIFY(test::ColumnTexts(program.Grid(), PhoneColumn).contains("changed"));
        merged = true;
    };
    program.Press(Qt::Key_Delete);
    program.Wait();
    QVERIFY(merged);
    QCOMPARE(program.boxes.questions.size(), std::size_t{1});
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    const QString text = QString::fromStdString(program.boxes.messages[0].text);
    QVERIFY2(text.startsWith("Error in row deletion.\r\n") &&
                 text.contains("изменил другой пользователь: \"client 004\", \"changed\""),
             qPrintable(text));
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName, vcPhone FROM tb_clients WHERE vcName IN ( 'client 003', "
                       "'client 004', 'client 005' )"),
             std::string("client 004|changed\n"));
    QVERIFY(test::ColumnTexts(program.Grid(), PhoneColumn).contains("changed"));
}

QTEST_MAIN(GridCommandsTest)
#include "tst_gridcommands.moc"
