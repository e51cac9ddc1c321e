// The user management dialog with the real users file.
#include "core/UserStore.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/UserManagementDialog.h"
#include "tests/support/GuiSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace vx;
using test::Click;

namespace {

using test::Control;

// The names and rights the users file holds.
QStringList FileAccounts(const QString& path) {
    // Reads the file with the program's own loader. That one takes its file from the current
    // folder, so the file is copied into a fresh folder first; QFile::copy() does not overwrite an
    // existing file. The folder changes before the copy, so the path must not be relative to the
    // old one.
    UserStore stored;
    test::WorkDir elsewhere;
    QFile::copy(path, "Data2.dat");
    stored.LoadUsers();
    QStringList accounts;
    // Gives lines such as "Anna/7". The number joins the rights: 2 is the data right, 4 the
    // database right, and an account with AllRights has 7.
    for (const UserRecord& record : stored.Records())
        accounts << QString::fromStdString(record.Name) + "/" + QString::number(record.Rights);
    return accounts;
}

// Anna (every right) logged in, Boris (data only) beside her, the dialog open.
class Management : public test::ProgramFixture {
public:
    // The accounts are saved before start(), which loads them. The click on the button comes after
    // the login, as it acts with Anna's rights.
    Management() {
        test::SaveAccounts({{"Anna", "pw", AllRights}, {"Boris", "pw2", EditData}});
        start();
        LogIn("Anna", "pw");
        Click(&mainWindow(), "btUsersManagement");
    }
    // Hides the fixture's method of the same name and shows the login dialog first, so that a test
    // can log in a second time while the program runs.
    void LogIn(const QString& name, const QString& password) {
        login().Show();
        ProgramFixture::LogIn(name, password);
    }
    QString UsersFile() const { return dir.file("Data2.dat"); }

    QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(&userManagement(), name); }
    QCheckBox* Box(const char* name) const { return Control<QCheckBox>(&userManagement(), name); }
    QListWidget* List() const { return Control<QListWidget>(&userManagement(), "lbUsers"); }

    // What the list shows, which may lag behind the names in the store: a changed name appears
    // after the next showing.
    QStringList Lines() const {
        QStringList lines;
        for (int i = 0; i < List()->count(); ++i)
            lines << List()->item(i)->text();
        return lines;
    }

    void Select(int line) const {
        List()->setCurrentRow(line); // as a click on the line does
    }

    // Call it after Select(), not before: selecting an account overwrites the name and the three
    // boxes. The flags follow the order users, data, database.
    void Fill(const QString& name, const QString& password, const QString& again, bool users,
              bool data, bool db) const {
        Edit("edUserName")->setText(name);
        Edit("edPassword")->setText(password);
        Edit("edPassword2")->setText(again);
        Box("cbEditUsers")->setChecked(users);
        Box("cbEditData")->setChecked(data);
        Box("cbEditDBAndT")->setChecked(db);
    }
};

} // namespace

class ManageUsersTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test and again for each row of a data table.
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

// Nothing is selected when the dialog appears, so changing and deleting have no account to act on
// until a line is chosen.
void ManageUsersTest::showingListsTheAccounts() {
    Management program;
    QVERIFY(program.userManagement().isVisible());
    QCOMPARE(program.userManagement().windowTitle(), QString("Управление пользователями"));
    QCOMPARE(program.Lines(), QStringList({"Anna", "Boris"}));
    QVERIFY(program.List()->selectedItems().isEmpty());
    QCOMPARE(program.Box("cbEditDBAndT")->toolTip(),
             QString("Возможность создания и удаления базы данных и таблицы."));
    QCOMPARE(program.Edit("edPassword2")->toolTip(), QString("Подтверждение пароля"));
    QCOMPARE(program.Edit("edPassword2")->echoMode(), QLineEdit::Password);
}

// Names need not be unique. Adding appends a record and clears the fields, but leaves the
// selection on Boris and his record as it was.
void ManageUsersTest::addingAnExistingName() {
    Management program;
    program.Select(1);
    program.Fill("Anna", "other", "other", false, true, false);
    Click(&program.userManagement(), "btAdd");
    QCOMPARE(program.Lines(), QStringList({"Anna", "Boris", "Anna"}));
    QCOMPARE(program.List()->currentRow(), 1); // the selection stays where it was
    QVERIFY(program.Edit("edUserName")->text().isEmpty() &&
            program.Edit("edPassword")->text().isEmpty() &&
            program.Edit("edPassword2")->text().isEmpty());
    QVERIFY(!program.Box("cbEditUsers")->isChecked() && !program.Box("cbEditData")->isChecked() &&
            !program.Box("cbEditDBAndT")->isChecked());
    QCOMPARE(program.state.Users.Count(), 3u);
    QCOMPARE(program.state.Users.Last()->Rights, EditData);
    // Both Annas log in, each with her own password.
    program.LogIn("Anna", "other");
    // Compares the records themselves, since the names are the same and would not tell the two
    // apart.
    QCOMPARE(program.state.CurrentUser, program.state.Users.Last());
    program.LogIn("Anna", "pw");
    QCOMPARE(program.state.CurrentUser, program.state.Users.UserAt(0));
}

// The passwords must match exactly: neither a difference in case nor a space at the end is
// overlooked.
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
    // With Boris selected btChange has an account it could alter. Without a selection it does
    // nothing anyway, and the refusal would not be tested.
    program.Select(1);
    program.Fill(name, password, again, true, true, true);
    Click(&program.userManagement(), "btAdd");
    Click(&program.userManagement(), "btChange");
    QCOMPARE(program.state.Users.Count(), 2u);
    QCOMPARE(program.state.Users.Last()->Name, std::string("Boris"));
    QCOMPARE(program.state.Users.Last()->Rights, EditData);
    QCOMPARE(program.Edit("edUserName")->text(), name); // fields unchanged
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

// Names with quotes, backslashes, 100,000 letters and combining marks go through the list, the
// store and the login without being altered.
void ManageUsersTest::hostileNamesAreKeptAsTyped() {
    Management program;
    const QStringList names{"'); DROP TABLE tb_clients; --", "back\\slash \"q\"",
                            QString(100'000, QChar(u'ж')), "\u05d0\u05d1 e\u0301"};
    for (const QString& name : names) {
        program.Fill(name, "p'w", "p'w", false, true, false);
        Click(&program.userManagement(), "btAdd");
    }
    // The first two lines are Anna and Boris.
    QCOMPARE(program.Lines().mid(2), names);
    Click(&program.userManagement(), "btExit");
    // In the file only the first 16 bytes of a name remain, and hashes: no password.
    QFile file(program.UsersFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // An account takes 28 bytes however long its name is: 2 old and 4 new ones make 4 + 28 * 6 =
    // 172 bytes. The 16 bytes kept of a name hold 8 letters "ж", as each takes two bytes in UTF-8.
    QCOMPARE(bytes.size(), 4 + 28 * 6);
    QVERIFY(!bytes.contains("p'w") && !bytes.contains("pw2"));
    // Each logs in with the name as first typed, however long: no edit cuts it.
    program.LogIn(names[2], "p'w");
    QCOMPARE(QString::fromStdString(program.state.CurrentUser->Name), names[2]);
}

// Selecting fills in the name and the rights but leaves the password field alone: the record has
// only a hash, from which no password could be shown.
void ManageUsersTest::selectingFillsNameAndRights() {
    Management program;
    program.Edit("edPassword")->setText("kept");
    program.Select(1);
    QCOMPARE(program.Edit("edUserName")->text(), QString("Boris"));
    QVERIFY(!program.Box("cbEditUsers")->isChecked());
    QVERIFY(program.Box("cbEditData")->isChecked());
    QVERIFY(!program.Box("cbEditDBAndT")->isChecked());
    QCOMPARE(program.Edit("edPassword")->text(), QString("kept"));
    QCOMPARE(program.userManagement().SelectedUser, program.state.Users.Last());
}

// A change replaces the name, both hashes and the rights in one go. The rights come from the boxes
// alone, so the data right that Boris had is gone.
void ManageUsersTest::changingANameKeepsTheOldLine() {
    Management program;
    program.Select(1);
    program.Fill("Борис", "new", "new", true, false, true);
    Click(&program.userManagement(), "btChange");
    QCOMPARE(program.Lines(), QStringList({"Anna", "Boris"})); // until the list is refilled
    QCOMPARE(program.state.Users.Last()->Name, std::string("Борис"));
    QCOMPARE(program.state.Users.Last()->NameCrc, CredentialHash("Борис"));
    QCOMPARE(program.state.Users.Last()->PasswordCrc, CredentialHash("new"));
    QCOMPARE(program.state.Users.Last()->Rights, EditUsers | EditDBAndT);
    QCOMPARE(program.Edit("edUserName")->text(), QString("Борис")); // the fields keep their texts
    // Showing the dialog is what refills the list, so it is hidden and shown again.
    program.userManagement().Hide();
    program.userManagement().Show();
    QCOMPARE(program.Lines(), QStringList({"Anna", "Борис"}));
}

// Without a selection both buttons leave the store alone, even with valid input in the fields.
// After Boris is deleted the selection does not slide on to Anna, so a second click cannot remove
// her too.
void ManageUsersTest::changeAndDeleteNeedASelection() {
    Management program;
    program.Fill("Gleb", "pw", "pw", true, true, true);
    Click(&program.userManagement(), "btChange");
    Click(&program.userManagement(), "btDelete");
    QCOMPARE(program.state.Users.Count(), 2u);
    QCOMPARE(program.state.Users.UserAt(0)->Name, std::string("Anna"));
    program.Select(1);
    Click(&program.userManagement(), "btDelete");
    QCOMPARE(program.Lines(), QStringList({"Anna"}));
    Click(&program.userManagement(), "btDelete"); // no line selected after a deletion
    QCOMPARE(program.state.Users.Count(), 1u);
    QVERIFY(program.Edit("edUserName")->text().isEmpty());
}

void ManageUsersTest::deletingTheLoggedInAccountLogsOut() {
    Management program;
    const QString title = program.mainWindow().windowTitle();
    // The lambda runs at once and its file is closed on return, so the file is not held open while
    // the program works with it.
    const QByteArray fileBefore = [&] {
        QFile file(program.UsersFile());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    program.Select(0);
    Click(&program.userManagement(), "btDelete");
    // Deleting the account in use ends the session: both windows disappear and the login dialog
    // comes back with an empty name.
    QCOMPARE(program.state.LoggedIn, 0);
    QVERIFY(!program.mainWindow().isVisible());
    QVERIFY(!program.userManagement().isVisible());
    QVERIFY(program.login().isVisible());
    QVERIFY(Control<QLineEdit>(&program.login(), "edUserName")->text().isEmpty());
    QCOMPARE(program.mainWindow().windowTitle(), title);
    QCOMPARE(program.state.Users.Count(), 1u);
    QFile file(program.UsersFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The dialog was hidden, not closed, and just closing writes the file. The deletion exists in
    // memory alone until then.
    QCOMPARE(file.readAll(), fileBefore); // hiding saved nothing
    // The login dialog's "Выход" closes the dialog, which writes the deletion.
    Click(&program.login(), "btExit");
    QVERIFY(program.app().Terminated());
    QCOMPARE(FileAccounts(program.UsersFile()), QStringList({"Boris/2"}));
}

void ManageUsersTest::closingTheDialogWritesTheFile() {
    Management program;
    program.Fill("Gleb", "pw", "pw", false, false, true);
    Click(&program.userManagement(), "btAdd");
    Click(&program.userManagement(), "btExit");
    QVERIFY(!program.userManagement().isVisible());
    // Gleb was given the database right alone, hence 4.
    QCOMPARE(FileAccounts(program.UsersFile()), QStringList({"Anna/7", "Boris/2", "Gleb/4"}));
    program.userManagement().Show();
    program.Select(2);
    Click(&program.userManagement(), "btDelete");
    program.userManagement().close(); // the title-bar close button writes too
    QCOMPARE(FileAccounts(program.UsersFile()), QStringList({"Anna/7", "Boris/2"}));
}

// Here the added account is lost, for the program ends without the dialog being closed. Leaving by
// the login dialog, as in deletingTheLoggedInAccountLogsOut(), does write the file.
void ManageUsersTest::closingTheMainWindowDoesNot() {
    Management program;
    program.Fill("Gleb", "pw", "pw", false, false, true);
    Click(&program.userManagement(), "btAdd");
    Click(&program.mainWindow(), "btExit"); // the dialog is still open
    QVERIFY(program.app().Terminated());
    QCOMPARE(FileAccounts(program.UsersFile()), QStringList({"Anna/7", "Boris/2"}));
}

void ManageUsersTest::failedSaveKeepsTheDialogOpen() {
    Management program;
    program.Fill("Gleb", "pw", "pw", false, false, true);
    Click(&program.userManagement(), "btAdd");
    // The file has to go first, as no folder can be made where a file has the name. The inner
    // folder keeps the new one from being empty, so it cannot be replaced as an empty folder
    // might.
    QFile::remove(program.UsersFile());
    QDir().mkpath(program.UsersFile() + "/inside"); // cannot be replaced
    Click(&program.userManagement(), "btExit");
    QCOMPARE(program.boxes.errors.size(), std::size_t{1});
    QVERIFY(program.boxes.errors[0].text.starts_with("Is a folder (Data2.dat)"));
    QVERIFY(program.userManagement().isVisible()); // the close stopped; the store is unchanged
    // Gleb is still in the store after the failure, so the addition is not lost while the dialog
    // stays open.
    QCOMPARE(program.state.Users.Count(), 3u);
    QVERIFY(!program.app().Terminated());
}

QTEST_MAIN(ManageUsersTest)
#include "tst_manageusers.moc"
