// The login dialog driven as a person drives it: typing, "Ввод", Enter, "Выход".
#include "core/LayoutFile.h"
#include "core/OptionsFile.h"
#include "core/UserStore.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "tests/support/GuiSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace vx;

namespace {

// How LogIn submits the dialog: a click on the button, or a key pressed in one of the two fields.
enum class Way { Button, EnterInName, EnterInPassword };

// The buttons of the main window that depend on the user's rights. EnabledButtons reports in this
// order, so the expected strings in rights_data must follow it too.
const char* const GuardedButtons[] = {"btUsersManagement", "btDelRow",  "btAddRow",
                                      "btEditRow",         "btCDBAndT", "btDDBAndT"};

using test::Control;

// The program started in a working folder whose users file holds four accounts.
class LoginFixture : public test::ProgramFixture {
public:
    // The files must be ready before start. Without a users file the other files are still
    // written, and the users file is removed afterwards, so that it is the one thing start-up
    // misses.
    explicit LoginFixture(bool withUsersFile = true) {
        if (withUsersFile) {
            // The tests refer to these accounts by position, 0 to 3. Accounts 0 and 2 share a name
            // and differ in password and rights, so a search by name alone would find the wrong
            // one. Rights are a bit set: 7 grants all three, 0 none.
            test::SaveAccounts({{"Anna", "pw1", 7},
                                {"Boris", "pw2", 0},
                                {"Anna", "other", 2},
                                {"Vera", "pw4", EditUsers | EditDBAndT}});
        } else {
            test::WriteMissingFiles();
            QFile::remove(UsersFileName);
        }
        start(withUsersFile);
        login().Show(); // what the event loop does first
    }

    QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(&login(), name); }

    // The modifiers and the key count just for the two Enter ways; a click on the button ignores
    // them.
    void LogIn(const QString& name, const QString& password, Way way = Way::Button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, int key = Qt::Key_Return) const {
        // A failed login leaves its text in the fields, and typed keys would be added to it.
        Edit("edUserName")->clear();
        Edit("edPassword")->clear();
        // Typed where QTest can type it (Latin-1, short), pasted otherwise.
        for (auto [edit, text] : {std::pair{"edUserName", name}, {"edPassword", password}}) {
            // Typing is used below character code 128 and under 100 characters. "Anna " goes in
            // key by key, while the Hebrew name and the 10,000 characters are set in one step.
            const bool typeable =
                text.size() < 100 &&
                std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
            if (typeable)
                QTest::keyClicks(Edit(edit), text);
            else
                Edit(edit)->setText(text);
        }
        if (way == Way::Button)
            QTest::mouseClick(Control<QPushButton>(&login(), "btEnter"), Qt::LeftButton);
        else
            QTest::keyClick(Edit(way == Way::EnterInName ? "edUserName" : "edPassword"),
                            static_cast<Qt::Key>(key), modifiers);
    }

    // Names are joined by single spaces, so no enabled button gives an empty string, and n buttons
    // give n - 1 spaces.
    QString EnabledButtons() const {
        QStringList enabled;
        for (const char* name : GuardedButtons)
            if (Control<QPushButton>(&mainWindow(), name)->isEnabled())
                enabled << name;
        return enabled.join(' ');
    }
};

} // namespace

// Each test builds its own LoginFixture and so starts with a new program and the same four
// accounts; no test depends on another having run.
class LoginTest : public QObject {
    Q_OBJECT
private slots:
    void logsIn_data();
    void logsIn();
    void rights_data();
    void rights();
    void failedLoginChangesNothing_data();
    void failedLoginChangesNothing();
    void changeOfUser();
    void withoutRightsNothingGuardedIsReached();
    void exitBeforeLoginWritesAllThreeFiles();
    void missingUsersFileLetsStartupGoOn();
};

// The enums travel as int and are cast back in logsIn, which spares registering them as
// meta-types.
void LoginTest::logsIn_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    const int none = Qt::NoModifier;
    QTest::newRow("Ввод") << int(Way::Button) << none << int(Qt::Key_Return);
    QTest::newRow("Enter in the name") << int(Way::EnterInName) << none << int(Qt::Key_Return);
    QTest::newRow("Enter in the password")
        << int(Way::EnterInPassword) << none << int(Qt::Key_Return);
    // The keypad sends Key_Enter, a different key code from Key_Return, so the dialog has to
    // accept both.
    QTest::newRow("keypad Enter") << int(Way::EnterInPassword) << int(Qt::KeypadModifier)
                                  << int(Qt::Key_Enter);
    QTest::newRow("Shift+Enter") << int(Way::EnterInName) << int(Qt::ShiftModifier)
                                 << int(Qt::Key_Return);
    QTest::newRow("Ctrl+Enter") << int(Way::EnterInPassword) << int(Qt::ControlModifier)
                                << int(Qt::Key_Return);
    QTest::newRow("Alt+Enter") << int(Way::EnterInName) << int(Qt::AltModifier)
                               << int(Qt::Key_Return);
}

void LoginTest::logsIn() {
    QFETCH(int, way);
    QFETCH(int, modifiers);
    QFETCH(int, key);
    LoginFixture program;
    program.LogIn("Anna", "pw1", Way(way), Qt::KeyboardModifiers(modifiers), key);
    QCOMPARE(program.state.LoggedIn, 1);
    // Compares the account and not its name, because account 2 has the same name.
    QCOMPARE(program.state.CurrentUser, program.state.Users.UserAt(0));
    QVERIFY(!program.login().isVisible());
    QVERIFY(program.mainWindow().isVisible());
    QCOMPARE(program.mainWindow().windowTitle(),
             QString("Velkanorimex - Anna - База данных и таблица не созданы"));
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void LoginTest::rights_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("rights 0") << "Boris"
                              << "pw2" << 1 << "";
    QTest::newRow("rights 7") << "Anna"
                              << "pw1" << 0
                              << "btUsersManagement btDelRow btAddRow btEditRow btCDBAndT "
                                 "btDDBAndT";
    // Finding account 2 takes name and password together: a search that gave up at the first
    // matching name would refuse this login.
    QTest::newRow("same name, other password: data only")
        << "Anna"
        << "other" << 2 << "btDelRow btAddRow btEditRow";
    QTest::newRow("users and database") << "Vera"
                                        << "pw4" << 3 << "btUsersManagement btCDBAndT btDDBAndT";
}

void LoginTest::rights() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, account);
    QFETCH(QString, enabled);
    LoginFixture program;
    program.LogIn(name, password);
    QCOMPARE(program.state.CurrentUser,
             program.state.Users.UserAt(static_cast<std::uint32_t>(account)));
    // The whole list is compared, so a button that is enabled without the right for it fails as
    // surely as one that is missing.
    QCOMPARE(program.EnabledButtons(), enabled);
    // Leaving and changing the user need no right; even the account with rights 0 has these two.
    QVERIFY(Control<QPushButton>(&program.mainWindow(), "btExit")->isEnabled());
    QVERIFY(Control<QPushButton>(&program.mainWindow(), "btChangeUser")->isEnabled());
}

void LoginTest::failedLoginChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    // The password exists but belongs to account 1, so a match on the password alone must not be
    // enough.
    QTest::newRow("wrong password") << "Anna"
                                    << "pw2";
    QTest::newRow("unknown name") << "Gleb"
                                  << "pw1";
    QTest::newRow("both empty") << ""
                                << "";
    QTest::newRow("other case") << "anna"
                                << "pw1";
    // The name is compared as typed, without trimming the space.
    QTest::newRow("trailing space") << "Anna "
                                    << "pw1";
    QTest::newRow("SQL fragment") << "' OR '1'='1"
                                  << "' OR '1'='1";
    // Well under QLineEdit's default maximum of 32767 characters, so the fields keep the full text
    // for the later comparison.
    QTest::newRow("10,000 characters") << QString(10000, 'A') << QString(10000, 'p');
    QTest::newRow("right-to-left and combining") << "\u05d0\u05d1 e\u0301"
                                                 << "pw1";
}

void LoginTest::failedLoginChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    LoginFixture program;
    program.LogIn(name, password, Way::EnterInPassword);
    QCOMPARE(program.state.LoggedIn, 0);
    QVERIFY(program.login().isVisible());
    QVERIFY(!program.mainWindow().isVisible());
    // The input stays as it was, so that a person can correct it instead of typing it again.
    QCOMPARE(program.Edit("edUserName")->text(), name);
    QCOMPARE(program.Edit("edPassword")->text(), password);
    // A refused login is silent: the dialog staying open is the only sign.
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void LoginTest::changeOfUser() {
    LoginFixture program;
    program.LogIn("Anna", "pw1");
    // Kept to show that neither a wrong password nor leaving the dialog touches the window of the
    // user who is logged in.
    const QString annasTitle = program.mainWindow().windowTitle();

    QTest::mouseClick(Control<QPushButton>(&program.mainWindow(), "btChangeUser"), Qt::LeftButton);
    QVERIFY(program.login().isVisible());
    QVERIFY(program.mainWindow().isVisible());
    // The fields must not show the previous user's name or password to the next person.
    QVERIFY(program.Edit("edUserName")->text().isEmpty() &&
            program.Edit("edPassword")->text().isEmpty());

    program.LogIn("Boris", "wrong");
    // LoggedIn stays 1 here: a failed change of user does not log the current one out.
    QCOMPARE(program.state.LoggedIn, 1);
    QCOMPARE(program.state.CurrentUser, program.state.Users.UserAt(0));
    QCOMPARE(program.mainWindow().windowTitle(), annasTitle);
    // Five spaces separate six names, so all guarded buttons are still enabled.
    QCOMPARE(program.EnabledButtons().count(' '), 5);

    // With a user logged in this button just closes the dialog. Before the first login it ends the
    // program, as exitBeforeLoginWritesAllThreeFiles shows.
    QTest::mouseClick(Control<QPushButton>(&program.login(), "btExit"), Qt::LeftButton);
    QVERIFY(!program.login().isVisible());
    QVERIFY(!program.app().Terminated());
    QCOMPARE(program.state.CurrentUser, program.state.Users.UserAt(0));

    QTest::mouseClick(Control<QPushButton>(&program.mainWindow(), "btChangeUser"), Qt::LeftButton);
    program.LogIn("Boris", "pw2", Way::EnterInName);
    QCOMPARE(program.state.CurrentUser, program.state.Users.UserAt(1));
    QCOMPARE(program.mainWindow().windowTitle(),
             QString("Velkanorimex - Boris - База данных и таблица не созданы"));
    // The new user has rights 0, so every button the first user had must be disabled and not
    // merely left as it was.
    QCOMPARE(program.EnabledButtons(), QString());
}

void LoginTest::withoutRightsNothingGuardedIsReached() {
    LoginFixture program;
    program.LogIn("Boris", "pw2"); // rights 0
    for (const char* name : GuardedButtons)
        QTest::mouseClick(Control<QPushButton>(&program.mainWindow(), name), Qt::LeftButton);
    // Enter and Space are the keys that press buttons in Qt. Sent to the window, they must not
    // open a way round the disabled ones.
    QTest::keyClick(&program.mainWindow(), Qt::Key_Return);
    QTest::keyClick(&program.mainWindow(), Qt::Key_Space);
    QVERIFY(!program.app().FormAt(2)->isVisible()); // user management
    QVERIFY(!program.app().FormAt(3)->isVisible()); // row editor
    QVERIFY(program.mainWindow().isVisible());
    // The unchanged title also shows that no database was created by the clicks.
    QCOMPARE(program.mainWindow().windowTitle(),
             QString("Velkanorimex - Boris - База данных и таблица не созданы"));
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void LoginTest::exitBeforeLoginWritesAllThreeFiles() {
    LoginFixture program;
    // As the user management dialog would.
    program.state.Users.AddUser("Gleb", CredentialHash("Gleb"), CredentialHash("pw5"), 1);
    // The options and layout files were read at start; gone now, the exit writes them anew.
    QVERIFY(QFile::remove(program.dir.file(OptionsFileName)));
    // With both files gone, finding them below proves that the exit wrote them.
    QVERIFY(QFile::remove(program.dir.file(LayoutFileName)));
    QTest::mouseClick(Control<QPushButton>(&program.login(), "btExit"), Qt::LeftButton);
    QVERIFY(program.app().Terminated());
    QVERIFY(!program.mainWindow().isVisible()); // never shown
    // A new store filled from disk, so the check sees what was saved and not the program's copy in
    // memory.
    UserStore stored;
    stored.LoadUsers();
    // The four accounts of the fixture and the one added above, which is stored last.
    QCOMPARE(stored.Count(), 5u);
    QCOMPARE(stored.Last()->Name, std::string("Gleb"));
    OptionsFile options;
    options.Load();
    // Nobody changed the port, so the file holds the default.
    QCOMPARE(options.HostPort, std::string("5432"));
    LayoutFile layout;
    // Reading the first stored value is enough to show that the layout file exists again and
    // begins as designed.
    QCOMPARE(layout.Next(), DesignedLayout[0]);
    QVERIFY(program.boxes.errors.empty());
}

void LoginTest::missingUsersFileLetsStartupGoOn() {
    LoginFixture program(false);
    QCOMPARE(program.boxes.errors.size(), std::size_t{1});
    QVERIFY(program.boxes.errors[0].text.starts_with("File not found (Data2.dat)"));
    // All four forms exist, so the error box did not cut start-up short.
    QCOMPARE(program.app().FormCount(), std::size_t{4});
    // With no accounts loaded, an empty name and password must not count as a match.
    program.LogIn("", "");
    QCOMPARE(program.state.LoggedIn, 0);
    // "Выход" then writes a users file that holds no account.
    QTest::mouseClick(Control<QPushButton>(&program.login(), "btExit"), Qt::LeftButton);
    QVERIFY(program.app().Terminated());
    QFile file(program.dir.file("Data2.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The comparison covers the length too, so a single byte after the four zeros would fail it.
    QCOMPARE(file.readAll(), QByteArray(4, '\0'));
}

// Supplies main with an application object, which the widgets need. The moc file follows because
// the test class is defined in this .cpp file.
QTEST_MAIN(LoginTest)
#include "tst_login.moc"
