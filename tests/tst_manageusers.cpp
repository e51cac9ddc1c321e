// The user management dialog with the real users file.
#include "tests/support/TestSupport.h"
#include "users/uLogin.h"
#include "users/uManageUsers.h"
#include "users/uUsers.h"
#include "window/uMainForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace vx;

namespace {

template <class T> T* Control(QWidget* window, const char* name) {
    auto* control = window->findChild<T*>(name);
    if (!control)
        qFatal("no control %s", name);
    return control;
}

QLineEdit* Edit(const char* name) {
    return Control<QLineEdit>(frmManageUsers, name);
}
QCheckBox* Box(const char* name) {
    return Control<QCheckBox>(frmManageUsers, name);
}
QListWidget* List() {
    return Control<QListWidget>(frmManageUsers, "lbUsers");
}
void Click(QWidget* window, const char* name) {
    QTest::mouseClick(Control<QPushButton>(window, name), Qt::LeftButton);
}

QStringList Lines() {
    QStringList lines;
    for (int i = 0; i < List()->count(); ++i)
        lines << List()->item(i)->text();
    return lines;
}

void Select(int line) {
    List()->setCurrentRow(line); // as a click on the line does
}

void Fill(const QString& name, const QString& password, const QString& again, bool users, bool data,
          bool db) {
    Edit("edUserName")->setText(name);
    Edit("edPassword")->setText(password);
    Edit("edPassword2")->setText(again);
    Box("cbEditUsers")->setChecked(users);
    Box("cbEditData")->setChecked(data);
    Box("cbEditDBAndT")->setChecked(db);
}

// The names and rights the users file holds.
QStringList FileAccounts(const QString& path) {
    TUsersObject stored;
    test::WorkDir elsewhere;
    QFile::copy(path, "Data2.dat");
    stored.LoadUsers();
    QStringList accounts;
    for (TUserRecord* record = stored.First; record; record = record->Next)
        accounts << QString::fromStdString(record->Name) + "/" + QString::number(record->Rights);
    return accounts;
}

// Anna (every right) logged in, Boris (data only) beside her, the dialog open.
class Management : public test::ProgramFixture {
public:
    Management() {
        Users.AddUser("Anna", CredentialHash("Anna"), CredentialHash("pw"), AllRights);
        Users.AddUser("Boris", CredentialHash("Boris"), CredentialHash("pw2"), EditData);
        Users.SaveUsers();
        Users.Clear();
        start();
        LogIn("Anna", "pw");
        Click(frmPostgreSQL, "btUsersManagement");
    }
    static void LogIn(const QString& name, const QString& password) {
        frmLogin->Show();
        Control<QLineEdit>(frmLogin, "edUserName")->setText(name);
        Control<QLineEdit>(frmLogin, "edPassword")->setText(password);
        Click(frmLogin, "btEnter");
    }
    QString UsersFile() const { return dir.file("Data2.dat"); }
};

} // namespace

class ManageUsersTest : public QObject {
    Q_OBJECT
private slots:
    void init() { VX_REQUIRE_TEST_SERVER(); }
    void showingListsTheAccounts();
    void addingAnExistingName();
    void refusedInput_data();
    void refusedInput();
    void hostileNamesAreKeptAsTyped();
    void selectingFillsNameAndRights();
    void changingANameKeepsTheOldLine();
    void changeAndDeleteNeedASelection();
    void deletingTheLoggedInAccountLogsOut();
    void closingTheDialogWritesTheFile();
    void closingTheMainWindowDoesNot();
    void failedSaveKeepsTheDialogOpen();
};

void ManageUsersTest::showingListsTheAccounts() {
    Management program;
    QVERIFY(frmManageUsers->isVisible());
    QCOMPARE(frmManageUsers->windowTitle(), QString("Управление пользователями"));
    QCOMPARE(Lines(), QStringList({"Anna", "Boris"}));
    QVERIFY(List()->selectedItems().isEmpty());
    QCOMPARE(Box("cbEditDBAndT")->toolTip(),
             QString("Возможность создания и удаления базы данных и таблицы."));
    QCOMPARE(Edit("edPassword2")->toolTip(), QString("Подтверждение пароля"));
    QCOMPARE(Edit("edPassword2")->echoMode(), QLineEdit::Password);
}

void ManageUsersTest::addingAnExistingName() {
    Management program;
    Select(1);
    Fill("Anna", "other", "other", false, true, false);
    Click(frmManageUsers, "btAdd");
    QCOMPARE(Lines(), QStringList({"Anna", "Boris", "Anna"}));
    QCOMPARE(List()->currentRow(), 1); // the selection stays where it was
    QVERIFY(Edit("edUserName")->text().isEmpty() && Edit("edPassword")->text().isEmpty() &&
            Edit("edPassword2")->text().isEmpty());
    QVERIFY(!Box("cbEditUsers")->isChecked() && !Box("cbEditData")->isChecked() &&
            !Box("cbEditDBAndT")->isChecked());
    QCOMPARE(Users.Count, 3u);
    QCOMPARE(Users.Last->Rights, EditData);
    // Both Annas log in, each with her own password.
    Management::LogIn("Anna", "other");
    QCOMPARE(CurrentUser, Users.Last);
    Management::LogIn("Anna", "pw");
    QCOMPARE(CurrentUser, Users.First);
}

void ManageUsersTest::refusedInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("again");
    QTest::newRow("empty name") << ""
                                << "pw"
                                << "pw";
    QTest::newRow("empty password") << "Gleb"
                                    << ""
                                    << "";
    QTest::newRow("passwords differ") << "Gleb"
                                      << "pw"
                                      << "pW";
    QTest::newRow("passwords differ in a space") << "Gleb"
                                                 << "pw"
                                                 << "pw ";
}

void ManageUsersTest::refusedInput() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, again);
    Management program;
    Select(1);
    Fill(name, password, again, true, true, true);
    Click(frmManageUsers, "btAdd");
    Click(frmManageUsers, "btChange");
    QCOMPARE(Users.Count, 2u);
    QCOMPARE(Users.Last->Name, std::string("Boris"));
    QCOMPARE(Users.Last->Rights, EditData);
    QCOMPARE(Edit("edUserName")->text(), name); // fields unchanged
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void ManageUsersTest::hostileNamesAreKeptAsTyped() {
    Management program;
    const QStringList names{"'); DROP TABLE tb_clients; --", "back\\slash \"q\"",
                            QString(10000, QChar(u'ж')), "\u05d0\u05d1 e\u0301"};
    for (const QString& name : names) {
        Fill(name, "p'w", "p'w", false, true, false);
        Click(frmManageUsers, "btAdd");
    }
    QCOMPARE(Lines().mid(2), names);
    Click(frmManageUsers, "btExit");
    // In the file only the first 16 bytes of a name remain, and hashes: no password.
    QFile file(program.UsersFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 4 + 28 * 6);
    QVERIFY(!bytes.contains("p'w") && !bytes.contains("pw2"));
    // Each logs in with the name as first typed.
    Management::LogIn(names[2], "p'w");
    QCOMPARE(QString::fromStdString(CurrentUser->Name), names[2]);
}

void ManageUsersTest::selectingFillsNameAndRights() {
    Management program;
    Edit("edPassword")->setText("kept");
    Select(1);
    QCOMPARE(Edit("edUserName")->text(), QString("Boris"));
    QVERIFY(!Box("cbEditUsers")->isChecked());
    QVERIFY(Box("cbEditData")->isChecked());
    QVERIFY(!Box("cbEditDBAndT")->isChecked());
    QCOMPARE(Edit("edPassword")->text(), QString("kept"));
    QCOMPARE(SelectedUser, Users.Last);
}

void ManageUsersTest::changingANameKeepsTheOldLine() {
    Management program;
    Select(1);
    Fill("Борис", "new", "new", true, false, true);
    Click(frmManageUsers, "btChange");
    QCOMPARE(Lines(), QStringList({"Anna", "Boris"})); // until the list is refilled
    QCOMPARE(Users.Last->Name, std::string("Борис"));
    QCOMPARE(Users.Last->NameCrc, CredentialHash("Борис"));
    QCOMPARE(Users.Last->PasswordCrc, CredentialHash("new"));
    QCOMPARE(Users.Last->Rights, EditUsers | EditDBAndT);
    QCOMPARE(Edit("edUserName")->text(), QString("Борис")); // the fields keep their texts
    frmManageUsers->Hide();
    frmManageUsers->Show();
    QCOMPARE(Lines(), QStringList({"Anna", "Борис"}));
}

void ManageUsersTest::changeAndDeleteNeedASelection() {
    Management program;
    Fill("Gleb", "pw", "pw", true, true, true);
    Click(frmManageUsers, "btChange");
    Click(frmManageUsers, "btDelete");
    QCOMPARE(Users.Count, 2u);
    QCOMPARE(Users.First->Name, std::string("Anna"));
    Select(1);
    Click(frmManageUsers, "btDelete");
    QCOMPARE(Lines(), QStringList({"Anna"}));
    Click(frmManageUsers, "btDelete"); // no line selected after a deletion
    QCOMPARE(Users.Count, 1u);
    QVERIFY(Edit("edUserName")->text().isEmpty());
}

void ManageUsersTest::deletingTheLoggedInAccountLogsOut() {
    Management program;
    const QString title = frmPostgreSQL->windowTitle();
    const QByteArray fileBefore = [&] {
        QFile file(program.UsersFile());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    Select(0);
    Click(frmManageUsers, "btDelete");
    QCOMPARE(LoggedIn, 0);
    QVERIFY(!frmPostgreSQL->isVisible());
    QVERIFY(!frmManageUsers->isVisible());
    QVERIFY(frmLogin->isVisible());
    QVERIFY(Control<QLineEdit>(frmLogin, "edUserName")->text().isEmpty());
    QCOMPARE(frmPostgreSQL->windowTitle(), title);
    QCOMPARE(Users.Count, 1u);
    QFile file(program.UsersFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), fileBefore); // hiding saved nothing
    // The login dialog's "Выход" closes the dialog, which writes the deletion.
    Click(frmLogin, "btExit");
    QVERIFY(program.app().Terminated());
    QCOMPARE(FileAccounts(program.UsersFile()), QStringList({"Boris/2"}));
}

void ManageUsersTest::closingTheDialogWritesTheFile() {
    Management program;
    Fill("Gleb", "pw", "pw", false, false, true);
    Click(frmManageUsers, "btAdd");
    Click(frmManageUsers, "btExit");
    QVERIFY(!frmManageUsers->isVisible());
    QCOMPARE(FileAccounts(program.UsersFile()), QStringList({"Anna/7", "Boris/2", "Gleb/4"}));
    frmManageUsers->Show();
    Select(2);
    Click(frmManageUsers, "btDelete");
    frmManageUsers->close(); // the title-bar close button writes too
    QCOMPARE(FileAccounts(program.UsersFile()), QStringList({"Anna/7", "Boris/2"}));
}

void ManageUsersTest::closingTheMainWindowDoesNot() {
    Management program;
    Fill("Gleb", "pw", "pw", false, false, true);
    Click(frmManageUsers, "btAdd");
    Click(frmPostgreSQL, "btExit"); // the dialog is still open
    QVERIFY(program.app().Terminated());
    QCOMPARE(FileAccounts(program.UsersFile()), QStringList({"Anna/7", "Boris/2"}));
}

void ManageUsersTest::failedSaveKeepsTheDialogOpen() {
    Management program;
    Fill("Gleb", "pw", "pw", false, false, true);
    Click(frmManageUsers, "btAdd");
    QFile::remove(program.UsersFile());
    QDir().mkpath(program.UsersFile() + "/inside"); // cannot be replaced
    Click(frmManageUsers, "btExit");
    QCOMPARE(program.boxes.errors.size(), std::size_t{1});
    QVERIFY(program.boxes.errors[0].text.starts_with("Access denied (Data2.dat)"));
    QVERIFY(frmManageUsers->isVisible()); // the close stopped; the store is unchanged
    QCOMPARE(Users.Count, 3u);
    QVERIFY(!program.app().Terminated());
}

QTEST_MAIN(ManageUsersTest)
#include "tst_manageusers.moc"
