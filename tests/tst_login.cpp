// The login dialog driven as a person drives it: typing, "Ввод", Enter, "Выход".
#include "tests/support/TestSupport.h"
#include "users/uLogin.h"
#include "users/uUsers.h"
#include "window/uMainForm.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace vx;

namespace {

enum class Way { Button, EnterInName, EnterInPassword };

const char* const GuardedButtons[] = {"btUsersManagement", "btDelRow",  "btAddRow",
                                      "btEditRow",         "btCDBAndT", "btDDBAndT"};

template <class T> T* Child(QWidget* window, const char* name) {
    auto* child = window->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

QLineEdit* Edit(const char* name) {
    return Child<QLineEdit>(frmLogin, name);
}

// The program started in a working folder whose users file holds four accounts.
class LoginFixture : public test::ProgramFixture {
public:
    explicit LoginFixture(bool withUsersFile = true) {
        if (withUsersFile) {
            Add("Anna", "pw1", 7);
            Add("Boris", "pw2", 0);
            Add("Anna", "other", 2);
            Add("Vera", "pw4", EditUsers | EditDBAndT);
            Users.SaveUsers();
            Users.Clear();
        } else {
            test::WriteMissingFiles();
            QFile::remove(UsersFileName);
        }
        start(withUsersFile);
        frmLogin->Show(); // what the event loop does first
    }

    static void Add(const std::string& name, const std::string& password, std::int32_t rights) {
        Users.AddUser(name, CredentialHash(name), CredentialHash(password), rights);
    }

    static void LogIn(const QString& name, const QString& password, Way way = Way::Button,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier, int key = Qt::Key_Return) {
        Edit("edUserName")->clear();
        Edit("edPassword")->clear();
        // Typed where QTest can type it (Latin-1, short), pasted otherwise.
        for (auto [edit, text] : {std::pair{"edUserName", name}, {"edPassword", password}}) {
            const bool typeable =
                text.size() < 100 &&
                std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
            if (typeable)
                QTest::keyClicks(Edit(edit), text);
            else
                Edit(edit)->setText(text);
        }
        if (way == Way::Button)
            QTest::mouseClick(Child<QPushButton>(frmLogin, "btEnter"), Qt::LeftButton);
        else
            QTest::keyClick(Edit(way == Way::EnterInName ? "edUserName" : "edPassword"),
                            static_cast<Qt::Key>(key), modifiers);
    }

    static QString EnabledButtons() {
        QStringList enabled;
        for (const char* name : GuardedButtons)
            if (Child<QPushButton>(frmPostgreSQL, name)->isEnabled())
                enabled << name;
        return enabled.join(' ');
    }
};

} // namespace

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
    void exitBeforeLoginWritesTheUsersFile();
    void missingUsersFileLetsStartupGoOn();
};

void LoginTest::logsIn_data() {
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    const int none = Qt::NoModifier;
    QTest::newRow("Ввод") << int(Way::Button) << none << int(Qt::Key_Return);
    QTest::newRow("Enter in the name") << int(Way::EnterInName) << none << int(Qt::Key_Return);
    QTest::newRow("Enter in the password")
        << int(Way::EnterInPassword) << none << int(Qt::Key_Return);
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
    LoginFixture::LogIn("Anna", "pw1", Way(way), Qt::KeyboardModifiers(modifiers), key);
    QCOMPARE(LoggedIn, 1);
    QCOMPARE(CurrentUser, Users.UserAt(0));
    QVERIFY(!frmLogin->isVisible());
    QVERIFY(frmPostgreSQL->isVisible());
    QCOMPARE(frmPostgreSQL->windowTitle(),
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
    LoginFixture::LogIn(name, password);
    QCOMPARE(CurrentUser, Users.UserAt(static_cast<std::uint32_t>(account)));
    QCOMPARE(LoginFixture::EnabledButtons(), enabled);
    QVERIFY(Child<QPushButton>(frmPostgreSQL, "btExit")->isEnabled());
    QVERIFY(Child<QPushButton>(frmPostgreSQL, "btChangeUser")->isEnabled());
}

void LoginTest::failedLoginChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "Anna"
                                    << "pw2";
    QTest::newRow("unknown name") << "Gleb"
                                  << "pw1";
    QTest::newRow("both empty") << ""
                                << "";
    QTest::newRow("other case") << "anna"
                                << "pw1";
    QTest::newRow("trailing space") << "Anna "
                                    << "pw1";
    QTest::newRow("SQL fragment") << "' OR '1'='1"
                                  << "' OR '1'='1";
    QTest::newRow("10,000 characters") << QString(10000, 'A') << QString(10000, 'p');
    QTest::newRow("right-to-left and combining") << "\u05d0\u05d1 e\u0301"
                                                 << "pw1";
}

void LoginTest::failedLoginChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    LoginFixture program;
    LoginFixture::LogIn(name, password, Way::EnterInPassword);
    QCOMPARE(LoggedIn, 0);
    QVERIFY(frmLogin->isVisible());
    QVERIFY(!frmPostgreSQL->isVisible());
    QCOMPARE(Edit("edUserName")->text(), name);
    QCOMPARE(Edit("edPassword")->text(), password);
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void LoginTest::changeOfUser() {
    LoginFixture program;
    LoginFixture::LogIn("Anna", "pw1");
    const QString annasTitle = frmPostgreSQL->windowTitle();

    QTest::mouseClick(Child<QPushButton>(frmPostgreSQL, "btChangeUser"), Qt::LeftButton);
    QVERIFY(frmLogin->isVisible());
    QVERIFY(frmPostgreSQL->isVisible());
    QVERIFY(Edit("edUserName")->text().isEmpty() && Edit("edPassword")->text().isEmpty());

    LoginFixture::LogIn("Boris", "wrong");
    QCOMPARE(LoggedIn, 1);
    QCOMPARE(CurrentUser, Users.UserAt(0));
    QCOMPARE(frmPostgreSQL->windowTitle(), annasTitle);
    QCOMPARE(LoginFixture::EnabledButtons().count(' '), 5);

    QTest::mouseClick(Child<QPushButton>(frmLogin, "btExit"), Qt::LeftButton);
    QVERIFY(!frmLogin->isVisible());
    QVERIFY(!program.app().Terminated());
    QCOMPARE(CurrentUser, Users.UserAt(0));

    QTest::mouseClick(Child<QPushButton>(frmPostgreSQL, "btChangeUser"), Qt::LeftButton);
    LoginFixture::LogIn("Boris", "pw2", Way::EnterInName);
    QCOMPARE(CurrentUser, Users.UserAt(1));
    QCOMPARE(frmPostgreSQL->windowTitle(),
             QString("Velkanorimex - Boris - База данных и таблица не созданы"));
    QCOMPARE(LoginFixture::EnabledButtons(), QString());
}

void LoginTest::withoutRightsNothingGuardedIsReached() {
    LoginFixture program;
    LoginFixture::LogIn("Boris", "pw2"); // rights 0
    for (const char* name : GuardedButtons)
        QTest::mouseClick(Child<QPushButton>(frmPostgreSQL, name), Qt::LeftButton);
    QTest::keyClick(frmPostgreSQL, Qt::Key_Return);
    QTest::keyClick(frmPostgreSQL, Qt::Key_Space);
    QVERIFY(!program.app().Form(2)->isVisible()); // user management
    QVERIFY(!program.app().Form(3)->isVisible()); // row editor
    QVERIFY(frmPostgreSQL->isVisible());
    QCOMPARE(frmPostgreSQL->windowTitle(),
             QString("Velkanorimex - Boris - База данных и таблица не созданы"));
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void LoginTest::exitBeforeLoginWritesTheUsersFile() {
    LoginFixture program;
    LoginFixture::Add("Gleb", "pw5", 1); // as the user management dialog would
    QTest::mouseClick(Child<QPushButton>(frmLogin, "btExit"), Qt::LeftButton);
    QVERIFY(program.app().Terminated());
    QVERIFY(!frmPostgreSQL->isVisible()); // never shown
    Users.Clear();
    Users.LoadUsers();
    QCOMPARE(Users.Count, 5u);
    QCOMPARE(Users.Last->Name, std::string("Gleb"));
}

void LoginTest::missingUsersFileLetsStartupGoOn() {
    LoginFixture program(false);
    QCOMPARE(program.boxes.errors.size(), std::size_t{1});
    QVERIFY(program.boxes.errors[0].text.starts_with("File not found (Data2.dat)"));
    QCOMPARE(program.app().FormCount(), std::size_t{4});
    LoginFixture::LogIn("", "");
    QCOMPARE(LoggedIn, 0);
    // "Выход" then writes a users file that holds no account.
    QTest::mouseClick(Child<QPushButton>(frmLogin, "btExit"), Qt::LeftButton);
    QVERIFY(program.app().Terminated());
    QFile file(program.dir.file("Data2.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(4, '\0'));
}

QTEST_MAIN(LoginTest)
#include "tst_login.moc"
