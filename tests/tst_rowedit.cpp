// The row editor against the real server: adding, editing, moving through the rows.
#include "db/uClientsDB.h"
#include "tests/support/TestSupport.h"
#include "users/uLogin.h"
#include "users/uUsers.h"
#include "window/ClientGrid.h"
#include "window/uMainForm.h"
#include "window/uRowEditForm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace vx;

namespace {

QLineEdit* Field(const char* name) {
    return frmRowEdit->findChild<QLineEdit*>(name);
}

void Click(QWidget* window, const char* name) {
    QTest::mouseClick(window->findChild<QPushButton*>(name), Qt::LeftButton);
}

// Puts the texts into the three fields (QTest types Latin-1 only, so Cyrillic is pasted).
void Type(const QString& name, const QString& phone, const QString& address) {
    Field("edName")->setText(name);
    Field("edPhone")->setText(phone);
    Field("edAddress")->setText(address);
}

QStringList GridRows() {
    TClientGrid& grid = frmPostgreSQL->Grid();
    QStringList rows;
    for (int row = 1; row < grid.RowCount(); ++row)
        rows << QStringList{grid.Cells(1, row), grid.Cells(2, row), grid.Cells(3, row),
                            grid.Cells(4, row)}
                    .join('|');
    return rows;
}

std::string TableRows() {
    return test::Sql("db_company_management",
                     "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY Id");
}

// Logged in with every right, the database created: the grid holds the sample row.
class Editor : public test::ProgramFixture {
public:
    Editor() {
        test::DropClientsDatabase();
        Users.AddUser("Anna", CredentialHash("Anna"), CredentialHash("pw"), AllRights);
        Users.SaveUsers();
        Users.Clear();
        start();
        frmLogin->findChild<QLineEdit*>("edUserName")->setText("Anna");
        frmLogin->findChild<QLineEdit*>("edPassword")->setText("pw");
        Click(frmLogin, "btEnter");
        Click(frmPostgreSQL, "btCDBAndT");
    }
    ~Editor() { test::DropClientsDatabase(); }
};

} // namespace

class RowEditTest : public QObject {
    Q_OBJECT
private slots:
    void init() { VX_REQUIRE_TEST_SERVER(); }
    void cleanup() { QCOMPARE(LiveResults(), 0L); }
    void designedControls();
    void addingTwiceGivesTwoRows();
    void enterProcessesWhateverTheModifiers_data();
    void enterProcessesWhateverTheModifiers();
    void emptyFieldRefusesSilently_data();
    void emptyFieldRefusesSilently();
    void addToAnEmptyTableMakesTheRowCurrent();
    void editChangesTheClickedRow();
    void upAndDownStopAtTheEnds();
    void rejectedInsertKeepsTheGridRow();
    void exitHides();
};

void RowEditTest::designedControls() {
    Editor program;
    QCOMPARE(Field("edPhone")->maxLength(), 16);
    QCOMPARE(Field("edName")->toolTip(), QString("ФИО"));
    QCOMPARE(Field("edAddress")->geometry(), QRect(424, 16, 251, 26));
    QCOMPARE(frmRowEdit->findChild<QPushButton*>("btUp")->geometry(), QRect(704, 16, 67, 25));
    QCOMPARE(frmRowEdit->findChild<QPushButton*>("btProcess")->geometry(), QRect(456, 64, 115, 25));
    Click(frmPostgreSQL, "btAddRow");
    QTest::keyClicks(Field("edPhone"), "+7 900 123 45 67 89");
    QCOMPARE(Field("edPhone")->text(), QString("+7 900 123 45 67"));
}

void RowEditTest::addingTwiceGivesTwoRows() {
    Editor program;
    Click(frmPostgreSQL, "btAddRow");
    Type("Иван", "+7 900", "Москва");
    Click(frmRowEdit, "btProcess");
    Click(frmRowEdit, "btProcess");
    QCOMPARE(GridRows(), QStringList({"ФИО|Номер телефона|Адрес|1", "Иван|+7 900|Москва|2",
                                      "Иван|+7 900|Москва|3"}));
    QCOMPARE(TableRows(), std::string("ФИО|Номер телефона|Адрес|1\nИван|+7 900|Москва|2\n"
                                      "Иван|+7 900|Москва|3\n"));
    QCOMPARE(frmPostgreSQL->Grid().Row(), 1); // the current row does not move
    QVERIFY(frmRowEdit->isVisible());
    QVERIFY(program.boxes.messages.empty());
}

void RowEditTest::enterProcessesWhateverTheModifiers_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("name") << "edName" << int(Qt::NoModifier);
    QTest::newRow("phone, Shift") << "edPhone" << int(Qt::ShiftModifier);
    QTest::newRow("address, Ctrl") << "edAddress" << int(Qt::ControlModifier);
    QTest::newRow("name, Alt") << "edName" << int(Qt::AltModifier);
}

void RowEditTest::enterProcessesWhateverTheModifiers() {
    QFETCH(QString, field);
    QFETCH(int, modifiers);
    Editor program;
    Click(frmPostgreSQL, "btEditRow");
    Type("Пётр", "1", "   ");
    QTest::keyClick(Field(qPrintable(field)), Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(GridRows(), QStringList({"Пётр|1|   |1"}));
    QCOMPARE(TableRows(), std::string("Пётр|1|   |1\n"));
}

void RowEditTest::emptyFieldRefusesSilently_data() {
    QTest::addColumn<int>("emptyField");
    QTest::newRow("name") << 0;
    QTest::newRow("phone") << 1;
    QTest::newRow("address") << 2;
}

void RowEditTest::emptyFieldRefusesSilently() {
    QFETCH(int, emptyField);
    Editor program;
    for (const bool adding : {true, false}) {
        Click(frmPostgreSQL, adding ? "btAddRow" : "btEditRow");
        QStringList texts{"a", "b", "c"};
        texts[emptyField].clear();
        Type(texts[0], texts[1], texts[2]);
        Click(frmRowEdit, "btProcess");
        QTest::keyClick(Field("edName"), Qt::Key_Enter);
    }
    QCOMPARE(GridRows(), QStringList({"ФИО|Номер телефона|Адрес|1"}));
    QCOMPARE(TableRows(), std::string("ФИО|Номер телефона|Адрес|1\n"));
    QVERIFY(program.boxes.messages.empty());
}

void RowEditTest::addToAnEmptyTableMakesTheRowCurrent() {
    Editor program;
    frmPostgreSQL->Grid().SetRowCount(1);
    Click(frmRowEdit, "btUp"); // with the title row only nothing moves or changes
    Click(frmPostgreSQL, "btAddRow");
    Type("a", "b", "c");
    Click(frmRowEdit, "btProcess");
    QCOMPARE(frmPostgreSQL->Grid().RowCount(), 2);
    QCOMPARE(frmPostgreSQL->Grid().Row(), 1);
}

void RowEditTest::editChangesTheClickedRow() {
    Editor program;
    test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                       "VALUES ( 'Б', '2', 'b' ), ( 'В', '3', 'c' )");
    Click(frmPostgreSQL, "btRead");
    frmPostgreSQL->Grid().SetRow(1);
    Click(frmPostgreSQL, "btEditRow");
    // The user clicks the third row; the editor's fields follow it.
    TClientGrid& grid = frmPostgreSQL->Grid();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.Model().index(2, 1)).center());
    QCOMPARE(Field("edName")->text(), QString("ФИО"));
    Field("edPhone")->setText("+7 999");
    Click(frmRowEdit, "btProcess");
    QCOMPARE(grid.Cells(2, 3), QString("+7 999"));
    QCOMPARE(test::Sql("db_company_management", "SELECT vcPhone FROM tb_clients WHERE Id = 1"),
             std::string("+7 999\n"));
    QCOMPARE(test::Sql("db_company_management", "SELECT vcPhone FROM tb_clients WHERE Id = 2"),
             std::string("2\n"));
}

void RowEditTest::upAndDownStopAtTheEnds() {
    Editor program;
    test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                       "VALUES ( 'A', '1', 'a' ), ( 'B', '2', 'b' )");
    Click(frmPostgreSQL, "btRead"); // A, B, ФИО
    Click(frmPostgreSQL, "btEditRow");
    TClientGrid& grid = frmPostgreSQL->Grid();
    Field("edName")->setText("typed, not saved");
    Click(frmRowEdit, "btUp");
    QCOMPARE(grid.Row(), 1);
    QCOMPARE(Field("edName")->text(), QString("A")); // reloaded at the end too
    Click(frmRowEdit, "btDown");
    Click(frmRowEdit, "btDown");
    Click(frmRowEdit, "btDown");
    QCOMPARE(grid.Row(), 3);
    QCOMPARE(Field("edName")->text(), QString("ФИО"));
    QCOMPARE(Field("edPhone")->text(), QString("Номер телефона"));
    Click(frmRowEdit, "btUp");
    QCOMPARE(grid.Row(), 2);
    QCOMPARE(Field("edAddress")->text(), QString("b"));
}

void RowEditTest::rejectedInsertKeepsTheGridRow() {
    Editor program;
    Click(frmPostgreSQL, "btAddRow");
    const QString longName(200, QChar(u'я'));
    Type(longName, "1", "a");
    Click(frmRowEdit, "btProcess");
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    const std::string& text = program.boxes.messages[0].text;
    QVERIFY2(text.starts_with("Error in row insertion.\r\n") &&
                 text.find("character varying(128)") != std::string::npos,
             text.c_str());
    QCOMPARE(GridRows().value(1), longName + "|1|a|"); // kept, with an empty Id
    QCOMPARE(TableRows(), std::string("ФИО|Номер телефона|Адрес|1\n"));
}

void RowEditTest::exitHides() {
    Editor program;
    Click(frmPostgreSQL, "btEditRow");
    Click(frmRowEdit, "btExit");
    QVERIFY(!frmRowEdit->isVisible());
    QCOMPARE(frmRowEdit->Mode, TfrmRowEdit::EditMode);
    Click(frmPostgreSQL, "btEditRow");
    frmRowEdit->close(); // the title-bar close button
    QVERIFY(!frmRowEdit->isVisible());
    QVERIFY(!program.app().Terminated());
}

QTEST_MAIN(RowEditTest)
#include "tst_rowedit.moc"
