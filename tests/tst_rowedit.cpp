// The row editor against the real server: adding, editing, moving through the rows.
#include "db/ClientDatabase.h"
#include "gui/ClientGrid.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/RowEditor.h"
#include "tests/support/GuiSupport.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace vx;
using test::Click;

namespace {

// Logged in with every right, the database created: the grid holds the sample row.
class Editor : public test::MainWindowFixture {
public:
    Editor() : MainWindowFixture(test::MainWindowStart().WithDatabase()) {}

    QLineEdit* Field(const char* name) const { return rowEditor().findChild<QLineEdit*>(name); }
    // Clients A and B added beside the sample row, then read: the grid holds A, B and ФИО.
    void ReadAAndB() {
        test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                           "VALUES ( 'A', '1', 'a' ), ( 'B', '2', 'b' )");
        Click(&mainWindow(), "btRead");
        Wait();
    }

    // Puts the texts into the three fields (QTest types Latin-1 only, so Cyrillic is pasted).
    void Type(const QString& name, const QString& phone, const QString& address) const {
        Field("edName")->setText(name);
        Field("edPhone")->setText(phone);
        Field("edAddress")->setText(address);
    }

    QStringList GridRows() const { return test::GridRows(Grid(), IdColumn); }
};

} // namespace

class RowEditTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        VX_REQUIRE_TEST_SERVER();
        editor_ = std::make_unique<Editor>();
    }
    // Each test leaves no result of the program's connection unreleased.
    void cleanup() {
        const std::unique_ptr<Editor> program = std::move(editor_);
        if (program)
            QCOMPARE(program->state.Session.LiveResults(), 0L);
    }
    void designedControls();
    void phonesAreNeverCut_data();
    void phonesAreNeverCut();
    void addingTwiceGivesTwoRows();
    void enterProcessesWhateverTheModifiers_data();
    void enterProcessesWhateverTheModifiers();
    void emptyFieldRefusesSilently_data();
    void emptyFieldRefusesSilently();
    void addToAnEmptyTableMakesTheRowCurrent();
    void editChangesTheClickedRow();
    void upAndDownStopAtTheEnds();
    void saveWritesTheRowTheFieldsShow();
    void rejectedInsertKeepsTheGridRow();
    void refusedUpdateKeepsTheGridTexts_data();
    void refusedUpdateKeepsTheGridTexts();
    void otherUsersEditIsNeverOverwritten_data();
    void otherUsersEditIsNeverOverwritten();
    void untouchedFieldsKeepTheirBytes();
    void savedFieldIsTypedNoMore();
    void typingOutlivesAnotherUsersDelete_data();
    void typingOutlivesAnotherUsersDelete();
    void exitHides();
    void controlCharactersNeverReachTheTable_data();
    void controlCharactersNeverReachTheTable();

private:
    std::unique_ptr<Editor> editor_; // the program of the running test, from init to cleanup
};

void RowEditTest::designedControls() {
    Editor& program = *editor_;
    QCOMPARE(program.Field("edName")->toolTip(), QString("ФИО"));
    QCOMPARE(program.Field("edAddress")->geometry(), QRect(424, 16, 251, 26));
    QCOMPARE(program.rowEditor().findChild<QPushButton*>("btUp")->geometry(),
             QRect(704, 16, 67, 25));
    QCOMPARE(program.rowEditor().findChild<QPushButton*>("btProcess")->geometry(),
             QRect(456, 64, 115, 25));
    // Typed past the column's 16 characters, the phone keeps "+" and its digits, all of them.
    Click(&program.mainWindow(), "btAddRow");
    QTest::keyClicks(program.Field("edPhone"), "+7 900 123 45 67 89");
    QCOMPARE(program.Field("edPhone")->text(), QString("+7900123456789"));
}

void RowEditTest::phonesAreNeverCut_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown"); // empty: refused, the field keeping what it had
    QTest::newRow("brackets and dashes") << "+7 (912) 345-67-89"
                                         << "+79123456789";
    QTest::newRow("fits as written") << "8 912 345-67-89"
                                     << "8 912 345-67-89";
    QTest::newRow("dots") << "+7.912.345.67.89.01"
                          << "+7912345678901";
    QTest::newRow("seventeen digits") << "12345678901234567"
                                      << "";
    QTest::newRow("an extension") << "+7 912 345-67-89 доб. 5"
                                  << "";
    QTest::newRow("a second plus") << "+7 912 345 67 89 +1"
                                   << "";
}

// A phone pasted into the field, as a person copies it from a letter: written with separators that
// do not fit, it keeps "+" and its digits; what still does not fit is refused, never cut.
void RowEditTest::phonesAreNeverCut() {
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    Editor& program = *editor_;
    Click(&program.mainWindow(), "btAddRow");
    QLineEdit& phone = *program.Field("edPhone");
    phone.setText("1");
    phone.selectAll();
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keySequence(&phone, QKeySequence::Paste);
    QCOMPARE(phone.text(), shown.isEmpty() ? QString("1") : shown);
    QVERIFY(phone.text().size() <= 16);
}

void RowEditTest::addingTwiceGivesTwoRows() {
    Editor& program = *editor_;
    Click(&program.mainWindow(), "btAddRow");
    program.Type("Иван", "+7 900", "Москва");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.GridRows(), QStringList({"ФИО|Номер телефона|Адрес|1", "Иван|+7 900|Москва|2",
                                              "Иван|+7 900|Москва|3"}));
    QCOMPARE(test::ClientsById(), std::string("ФИО|Номер телефона|Адрес|1\nИван|+7 900|Москва|2\n"
                                              "Иван|+7 900|Москва|3\n"));
    QCOMPARE(program.Grid().Row(), 0); // the current row does not move
    QVERIFY(program.rowEditor().isVisible());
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
    Editor& program = *editor_;
    Click(&program.mainWindow(), "btEditRow");
    program.Type("Пётр", "1", "   ");
    QTest::keyClick(program.Field(qPrintable(field)), Qt::Key_Return,
                    Qt::KeyboardModifiers(modifiers));
    program.Wait();
    QCOMPARE(program.GridRows(), QStringList({"Пётр|1|   |1"}));
    QCOMPARE(test::ClientsById(), std::string("Пётр|1|   |1\n"));
}

void RowEditTest::emptyFieldRefusesSilently_data() {
    QTest::addColumn<int>("emptyField");
    QTest::newRow("name") << 0;
    QTest::newRow("phone") << 1;
    QTest::newRow("address") << 2;
}

void RowEditTest::emptyFieldRefusesSilently() {
    QFETCH(int, emptyField);
    Editor& program = *editor_;
    for (const bool adding : {true, false}) {
        Click(&program.mainWindow(), adding ? "btAddRow" : "btEditRow");
        QStringList texts{"a", "b", "c"};
        texts[emptyField].clear();
        program.Type(texts[0], texts[1], texts[2]);
        Click(&program.rowEditor(), "btProcess");
        program.Wait();
        // The empty field says what it wants, and takes the typing; the others say nothing.
        const char* fields[] = {"edName", "edPhone", "edAddress"};
        const QString words[] = {"Введите ФИО", "Введите телефон", "Введите адрес"};
        for (int field = 0; field < 3; ++field)
            QCOMPARE(program.Field(fields[field])->placeholderText(),
                     field == emptyField ? words[field] : QString());
        QCOMPARE(program.rowEditor().focusWidget(), program.Field(fields[emptyField]));
        QTest::keyClick(program.Field("edName"), Qt::Key_Enter);
        program.Wait();
    }
    QCOMPARE(program.GridRows(), QStringList({"ФИО|Номер телефона|Адрес|1"}));
    QCOMPARE(test::ClientsById(), std::string("ФИО|Номер телефона|Адрес|1\n"));
    QVERIFY(program.boxes.messages.empty());
}

void RowEditTest::addToAnEmptyTableMakesTheRowCurrent() {
    Editor& program = *editor_;
    test::HandIn(program.state.Table, test::EmptyRows(0));
    Click(&program.rowEditor(), "btUp"); // with the title row only nothing moves or changes
    Click(&program.mainWindow(), "btAddRow");
    program.Type("a", "b", "c");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.Grid().Rows(), 1);
    QCOMPARE(program.Grid().Row(), 0);
}

void RowEditTest::editChangesTheClickedRow() {
    Editor& program = *editor_;
    test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                       "VALUES ( 'Б', '2', 'b' ), ( 'В', '3', 'c' )");
    Click(&program.mainWindow(), "btRead");
    program.Wait();
    program.Grid().SetRow(0);
    Click(&program.mainWindow(), "btEditRow");
    // The user clicks the third row; the editor's fields follow it.
    ClientGrid& grid = program.Grid();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.Model().index(2, 1)).center());
    QCOMPARE(program.Field("edName")->text(), QString("ФИО"));
    program.Field("edPhone")->setText("+7 999");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(grid.Cells(2, 2), QString("+7 999"));
    QCOMPARE(test::Sql("db_company_management", "SELECT vcPhone FROM tb_clients WHERE Id = 1"),
             std::string("+7 999\n"));
    QCOMPARE(test::Sql("db_company_management", "SELECT vcPhone FROM tb_clients WHERE Id = 2"),
             std::string("2\n"));
}

void RowEditTest::upAndDownStopAtTheEnds() {
    Editor& program = *editor_;
    program.ReadAAndB();
    ClientGrid& grid = program.Grid();
    QCOMPARE(grid.Row(), 2); // the read kept the sample row current, now below A and B
    grid.SetRow(0);
    Click(&program.mainWindow(), "btEditRow");
    program.Field("edName")->setText("typed, not saved");
    Click(&program.rowEditor(), "btUp");
    QCOMPARE(grid.Row(), 0);
    QCOMPARE(program.Field("edName")->text(), QString("A")); // reloaded at the end too
    Click(&program.rowEditor(), "btDown");
    Click(&program.rowEditor(), "btDown");
    Click(&program.rowEditor(), "btDown");
    QCOMPARE(grid.Row(), 2);
    QCOMPARE(program.Field("edName")->text(), QString("ФИО"));
    QCOMPARE(program.Field("edPhone")->text(), QString("Номер телефона"));
    Click(&program.rowEditor(), "btUp");
    QCOMPARE(grid.Row(), 1);
    QCOMPARE(program.Field("edAddress")->text(), QString("b"));
}

void RowEditTest::saveWritesTheRowTheFieldsShow() {
    Editor& program = *editor_;
    program.ReadAAndB();
    ClientGrid& grid = program.Grid();
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                       grid.visualRect(grid.Model().index(0, 1)).center());
    QCOMPARE(program.Field("edName")->text(), QString("A"));
    // The editor stays open on A while a key moves the grid to B: the fields follow.
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(program.Field("edName")->text(), QString("B"));
    program.Field("edPhone")->setText("22");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.GridRows().mid(0, 2), QStringList({"A|1|a|2", "B|22|b|3"}));
    QCOMPARE(test::ClientsById(),
             std::string("ФИО|Номер телефона|Адрес|1\nA|1|a|2\nB|22|b|3\n")); // A as it was
}

void RowEditTest::rejectedInsertKeepsTheGridRow() {
    Editor& program = *editor_;
    Click(&program.mainWindow(), "btAddRow");
    const QString longName(200, QChar(u'я'));
    program.Type(longName, "1", "a");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    const std::string& text = program.boxes.messages[0].text;
    QVERIFY2(text.starts_with("Error in row insertion.\r\n") &&
                 text.find("character varying(128)") != std::string::npos &&
                 text.find("Текст длиннее, чем помещается") != std::string::npos,
             text.c_str());
    QCOMPARE(program.GridRows().value(1), longName + "|1|a|"); // kept, with an empty Id
    QCOMPARE(test::ClientsById(), std::string("ФИО|Номер телефона|Адрес|1\n"));
}

void RowEditTest::refusedUpdateKeepsTheGridTexts_data() {
    QTest::addColumn<int>("length"); // of the name, which the table holds to 128 characters
    QTest::newRow("just too long") << 129;
    QTest::newRow("longer than a line edit takes by default") << 100'000;
}

void RowEditTest::refusedUpdateKeepsTheGridTexts() {
    QFETCH(int, length);
    Editor& program = *editor_;
    Click(&program.mainWindow(), "btEditRow");
    const QString longName(length, QChar(u'я'));
    program.Field("edName")->setText(longName);
    QCOMPARE(program.Field("edName")->text().size(), length); // the field takes it whole
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    const std::string& text = program.boxes.messages[0].text;
    QVERIFY2(text.starts_with("Error in row updating.\r\n") &&
                 text.find("character varying(128)") != std::string::npos &&
                 text.find("Текст длиннее, чем помещается") != std::string::npos,
             text.substr(0, 200).c_str());
    // The grid shows what was typed; the table keeps what it had until the next read.
    QCOMPARE(program.GridRows(), QStringList({longName + "|Номер телефона|Адрес|1"}));
    QCOMPARE(test::ClientsById(), std::string("ФИО|Номер телефона|Адрес|1\n"));
}

void RowEditTest::otherUsersEditIsNeverOverwritten_data() {
    QTest::addColumn<bool>("announced"); // by another copy of the program, or by hand
    QTest::addColumn<QString>("field");  // the field the other user changes
    QTest::newRow("another copy changes the phone, seen live") << true << "phone";
    QTest::newRow("a phone changed by hand, not seen") << false << "phone";
    QTest::newRow("another copy changes the name too, seen live") << true << "name";
    QTest::newRow("a name changed by hand, not seen") << false << "name";
}

// The editor open on a client, the user types a name while another user changes a field. A field
// the user left as it was is never written: the save keeps the other user's phone, and the editor
// shows it. Where both changed the same field, the save meets the other user's text and says so,
// the grid shows it, the fields not typed over follow the server, and a second save writes the
// typed name knowingly, leaving the rest as the server has it.
void RowEditTest::otherUsersEditIsNeverOverwritten() {
    QFETCH(bool, announced);
    QFETCH(QString, field);
    Editor& program = *editor_;
    Click(&program.mainWindow(), "btEditRow");
    program.Field("edName")->setText("Пётр");
    const ClientFields theirs = field == "phone" ? ClientFields{"ФИО", "555", "Адрес"}
                                                 : ClientFields{"Павел", "555", "Адрес"};
    if (announced) {
        const auto other = test::OtherCopy();
        Report report;
        QCOMPARE(other->UpdateClient(theirs[0], theirs[1], theirs[2], "1",
                                     {"ФИО", "Номер телефона", "Адрес"}, report),
                 Change::Done);
        const QString row = QString::fromStdString(theirs[0] + "|555|Адрес|1");
        QTRY_COMPARE(program.GridRows(), QStringList({row}));
        // The field not typed over follows the other user; the one typed over stays.
        QCOMPARE(program.Field("edPhone")->text(), QString("555"));
        QCOMPARE(program.Field("edName")->text(), QString("Пётр"));
    } else {
        test::Sql("db_company_management",
                  "UPDATE tb_clients SET vcName = '" + theirs[0] + "', vcPhone = '555'");
    }
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    const std::string mine = "Пётр|555|Адрес|1";
    if (field == "phone") {
        QCOMPARE(program.boxes.messages.size(), std::size_t{0});
        QCOMPARE(test::ClientsById(), mine + "\n");
        QCOMPARE(program.GridRows(), QStringList({QString::fromStdString(mine)}));
        QCOMPARE(program.Field("edPhone")->text(), QString("555"));
        return;
    }
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    const std::string& text = program.boxes.messages[0].text;
    QVERIFY2(text.starts_with("Error in row updating.\r\n") &&
                 text.find("изменил другой пользователь") != std::string::npos &&
                 text.find("Павел") != std::string::npos,
             text.c_str());
    QCOMPARE(test::ClientsById(), std::string("Павел|555|Адрес|1\n"));
    QCOMPARE(program.GridRows(), QStringList({"Павел|555|Адрес|1"}));
    QCOMPARE(program.Field("edName")->text(), QString("Пётр"));
    QCOMPARE(program.Field("edPhone")->text(), QString("555")); // the server's, not the old one

    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.boxes.messages.size(), std::size_t{1}); // no second box
    QCOMPARE(test::ClientsById(), mine + "\n");
    QCOMPARE(program.GridRows(), QStringList({QString::fromStdString(mine)}));
}

// Texts another program stored with a tab and a line break, which a field shows as spaces: a save
// of another field leaves them in the table byte for byte.
void RowEditTest::untouchedFieldsKeepTheirBytes() {
    Editor& program = *editor_;
    test::Sql("db_company_management", "UPDATE tb_clients SET vcName = E'Иван\\tПетров', "
                                       "vcAddress = E'г. Москва,\\nул. Ленина, 1'");
    Click(&program.mainWindow(), "btRead");
    program.Wait();
    Click(&program.mainWindow(), "btEditRow");
    program.Field("edPhone")->setText("+7 900");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QVERIFY(program.boxes.messages.empty());
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName = E'Иван\\tПетров', vcPhone, vcAddress = E'г. "
                       "Москва,\\nул. Ленина, 1' FROM tb_clients"),
             std::string("t|+7 900|t\n"));
}

// Once saved, a field is typed no more: another user's later change of it shows in the editor,
// and saving another field then leaves it as they wrote it.
void RowEditTest::savedFieldIsTypedNoMore() {
    Editor& program = *editor_;
    Click(&program.mainWindow(), "btEditRow");
    program.Field("edName")->setText("Борис");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    test::Sql("db_company_management", "UPDATE tb_clients SET vcName = 'Вера'");
    QTRY_COMPARE(program.Field("edName")->text(), QString("Вера")); // heard through the trigger
    program.Field("edPhone")->setText("555");
    for (int save = 0; save < 2; ++save) {
        Click(&program.rowEditor(), "btProcess");
        program.Wait();
        QCOMPARE(test::ClientsById(), std::string("Вера|555|Адрес|1\n"));
    }
    QVERIFY(program.boxes.messages.empty());
}

void RowEditTest::typingOutlivesAnotherUsersDelete_data() {
    QTest::addColumn<bool>("typed");
    QTest::newRow("with typing") << true;
    QTest::newRow("without typing") << false;
}

// Another user deletes the client the editor is open on. Typed texts stay, the editor turning to
// adding them as a new client, and a box says why; without typing the editor follows the grid.
void RowEditTest::typingOutlivesAnotherUsersDelete() {
    QFETCH(bool, typed);
    Editor& program = *editor_;
    program.ReadAAndB();
    program.Grid().SetRow(1); // B
    Click(&program.mainWindow(), "btEditRow");
    if (typed)
        program.Field("edName")->setText("Борис");
    Report report;
    QCOMPARE(test::OtherCopy()->DeleteClient("3", {"B", "2", "b"}, report), Change::Done);
    QTRY_COMPARE(program.GridRows(), QStringList({"A|1|a|2", "ФИО|Номер телефона|Адрес|1"}));
    QVERIFY(program.rowEditor().isVisible());
    if (!typed) {
        QVERIFY(program.boxes.messages.empty());
        QCOMPARE(program.Field("edName")->text(),
                 program.Grid().Cells(NameColumn, program.Grid().Row()));
        return;
    }
    QCOMPARE(program.boxes.messages.size(), std::size_t{1});
    QVERIFY2(
        program.boxes.messages[0].text.starts_with("Клиента с Id 3 удалил другой пользователь"),
        program.boxes.messages[0].text.c_str());
    QCOMPARE(program.rowEditor().windowTitle(), QString("Добавление строки"));
    QCOMPARE(program.Field("edName")->text(), QString("Борис"));
    QCOMPARE(program.Field("edPhone")->text(), QString("2"));
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(test::ClientsById(),
             std::string("ФИО|Номер телефона|Адрес|1\nA|1|a|2\nБорис|2|b|4\n"));
}

void RowEditTest::exitHides() {
    Editor& program = *editor_;
    Click(&program.mainWindow(), "btEditRow");
    Click(&program.rowEditor(), "btExit");
    QVERIFY(!program.rowEditor().isVisible());
    QCOMPARE(program.rowEditor().Mode, EditorMode::Edit);
    Click(&program.mainWindow(), "btEditRow");
    program.rowEditor().close(); // the title-bar close button
    QVERIFY(!program.rowEditor().isVisible());
    QVERIFY(!program.app().Terminated());
}

void RowEditTest::controlCharactersNeverReachTheTable_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    using namespace Qt::StringLiterals;
    QTest::newRow("a NUL in a name")
        << "edName" << u"Иванов Иван\0Петрович"_s << u"Иванов ИванПетрович"_s;
    QTest::newRow("an address of two lines")
        << "edAddress" << u"г. Москва,\r\nул. Ленина, 1\n"_s << u"г. Москва, ул. Ленина, 1 "_s;
    QTest::newRow("spreadsheet cells")
        << "edName" << u"Пётр\tИванов\t\tСтепанович"_s << u"Пётр Иванов Степанович"_s;
    QTest::newRow("bell, escape and delete") << "edPhone" << u"\a+7\x1b 900\x7f"_s << u"+7 900"_s;
    QTest::newRow("the other separators") << "edAddress" << u"a\vb\fc"_s << u"a b c"_s;
}

// A control character pasted or set into a field never reaches the table: the field shows the
// text without it, and what the field shows is what is submitted and stored.
void RowEditTest::controlCharactersNeverReachTheTable() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    Editor& program = *editor_;
    QSignalSpy submitted(&program.rowEditor(), &RowEditor::rowSubmitted);
    for (const bool pasted : {true, false}) {
        Click(&program.mainWindow(), "btAddRow");
        program.Type("n", "p", "a");
        QLineEdit& edit = *program.Field(qPrintable(field));
        if (pasted) {
            edit.clear();
            QGuiApplication::clipboard()->setText(text);
            QTest::keySequence(&edit, QKeySequence::Paste);
        } else {
            edit.setText(text);
        }
        QCOMPARE(edit.text(), kept);
        QCOMPARE(edit.cursorPosition(), int(kept.size())); // after what was put in
        Click(&program.rowEditor(), "btProcess");
        program.Wait();
    }
    QCOMPARE(submitted.size(), 2);
    const ClientTexts shown{program.Field("edName")->text(), program.Field("edPhone")->text(),
                            program.Field("edAddress")->text()};
    for (const QList<QVariant>& signal : submitted) {
        const auto texts = signal.at(1).value<ClientTexts>();
        QCOMPARE(texts.Name, shown.Name);
        QCOMPARE(texts.Phone, shown.Phone);
        QCOMPARE(texts.Address, shown.Address);
    }
    const std::string row =
        QStringList{shown.Name, shown.Phone, shown.Address}.join('|').toStdString();
    QCOMPARE(test::ClientsById(), "ФИО|Номер телефона|Адрес|1\n" + row + "|2\n" + row + "|3\n");
    QVERIFY(program.boxes.messages.empty());
}

QTEST_MAIN(RowEditTest)
#include "tst_rowedit.moc"
