// The application shell: start-up order, the close request, the terminate flag, the error handler
// and its box, the title of the main window, and the I/O error's texts.
#include "core/Errors.h"
#include "core/OptionsFile.h"
#include "core/Title.h"
#include "db/ClientDatabase.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/QtInteraction.h"
#include "gui/RowEditor.h"
#include "gui/UserManagementDialog.h"
#include "tests/support/GuiSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <cerrno>

using namespace vx;

// QTest's data tables hold their cells as QVariant; this makes std::string a type they can store,
// for the columns and QFETCH calls of the I/O error and bounded-text tests.
Q_DECLARE_METATYPE(std::string)

namespace {

// A window whose handlers write to a shared log and fail when told to.
class ProbeForm : public Form {
public:
    // Shared by the windows and outlives them, so a test can still read it after they are
    // destroyed, as cancelEndsAtOnce does.
    static inline QStringList log;
    static inline int created = 0;
    // Number of the window whose FormCreate fails; created counts from 0, so -1 matches none.
    static inline int failCreateAt = -1;

    // Both initialisers read created before the body raises it: the first window after Reset() is
    // p0, and with failCreateAt 1 the second one, p1, gets failCreate.
    ProbeForm() : name(QStringLiteral("p%1").arg(created)), failCreate(created == failCreateAt) {
        ++created;
    }
    // The statics keep their values from one test to the next, so this has to run before a test
    // creates its first window. It also clears failCreateAt, which must therefore be set
    // afterwards.
    static void Reset() {
        log.clear();
        created = 0;
        failCreateAt = -1;
    }

    QString name;
    bool failCreate;
    // Read at each FormClose, so a test can switch it on after the window exists.
    bool failClose = false;

protected:
    // Writes one entry before the possible throw and one after it, so a window whose creation
    // failed leaves "create p1" without "created p1".
    void FormCreate() override {
        log << "create " + name;
        if (failCreate)
            RaiseIOError(IOCause::FileNotFound, "Data2.dat");
        log << "created " + name;
    }
    void FormShow() override { log << "show " + name; }
    // Logs before it throws, so the log shows that the handler ran even when it fails.
    void FormClose() override {
        log << "close " + name;
        if (failClose)
            RaiseIOError(IOCause::AccessDenied, "Options.ini");
    }
};

// Recorder, application and windows, built in the order of the members below and destroyed in
// reverse. The recorder is thus in place before anything can raise an error, and still there while
// the windows and the application go.
struct Probes {
    // Creates count windows, p0 first, which becomes the main form. Probes(3, 1) makes p0, p1 and
    // p2 and lets p1's FormCreate raise an error.
    explicit Probes(int count, int failCreateAt = -1) {
        ProbeForm::Reset();
        // After Reset(), which would put it back to -1.
        ProbeForm::failCreateAt = failCreateAt;
        for (int i = 0; i < count; ++i)
            forms.push_back(app.CreateForm<ProbeForm>());
    }
    // Lends the window; forms keeps owning it. The index is not checked and must be below the
    // count given to the constructor.
    ProbeForm* operator[](std::size_t i) { return forms[i].get(); }

    test::Recorder boxes;
    Application app;
    std::vector<std::unique_ptr<ProbeForm>> forms; // go before app, as the program's windows do
};

} // namespace

// QTest runs these slots in the order declared and calls a slot once for each row that its _data
// partner adds. All of them share one QApplication and the statics of ProbeForm, so a test has to
// set up the state it relies on itself.
class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void startupCreatesTheFourWindowsInOrder();
    void designedWindows_data();
    void designedWindows();
    void creationErrorLetsStartupGoOn();
    void cancelEndsAtOnce_data();
    void cancelEndsAtOnce();
    void terminateTakesEffectAfterTheHandler();
    void closeRequest_data();
    void closeRequest();
    void showHandlerRunsOnlyWhenBecomingVisible();
    void windowGoneWhileTheProgramRuns_data();
    void windowGoneWhileTheProgramRuns();
    void windowOutlivingTheApplicationRunsNoHandler();
    void questionDefaultsToNo_data();
    void questionDefaultsToNo();
    void loginExitBeforeLoginEndsTheProgram();
    void loginExitWhileLoggedInOnlyHides();
    void mainWindowCloseEndsTheProgram();
    void loginShowHidesDialogsAndEmptiesFields();
    void title_data();
    void title();
    void ioErrorText_data();
    void ioErrorText();
    void realBoxesQuoteABoundedText_data();
    void realBoxesQuoteABoundedText();
};

// Checks the order by identity: each place in the application's list must hold the very window the
// fixture hands out. The casts are there because QCOMPARE wants both sides to have the same type.
void ShellTest::startupCreatesTheFourWindowsInOrder() {
    test::ProgramFixture program;
    program.start();
    Application& app = program.app();
    QCOMPARE(app.FormCount(), std::size_t{4});
    QCOMPARE(app.FormAt(0), static_cast<Form*>(&program.login()));
    QCOMPARE(app.FormAt(1), static_cast<Form*>(&program.mainWindow()));
    QCOMPARE(app.FormAt(2), static_cast<Form*>(&program.userManagement()));
    QCOMPARE(app.FormAt(3), static_cast<Form*>(&program.rowEditor()));
    QCOMPARE(app.MainForm(), static_cast<Form*>(&program.login()));
    // Creating a window does not show it; the login dialog becomes visible when Run() starts.
    for (std::size_t i = 0; i < app.FormCount(); ++i)
        QVERIFY(!app.FormAt(i)->isVisible());
    QVERIFY(program.boxes.messages.empty());
    QCOMPARE(program.state.LoggedIn, 0);
}

void ShellTest::designedWindows_data() {
    // Place in the application's list, which is the order of creation checked by the test above.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<int>("borderIcons"); // what the title bar offers; 0: the toolkit's default
    // This hint alone switches off the default title bar and asks for no button in its place.
    const int none = Qt::CustomizeWindowHint;
    const int closeMinimize = Qt::CustomizeWindowHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    QTest::newRow("login") << 0 << "frmLogin"
                           << "Логин" << QRect(253, 220, 322, 147) << true << none;
    QTest::newRow("main") << 1 << "frmPostgreSQL"
                          << "Velkanorimex" << QRect(86, 123, 909, 512) << false << 0;
    QTest::newRow("users") << 2 << "frmManageUsers"
                           << "Управление пользователями" << QRect(53, 118, 498, 427) << true
                           << closeMinimize;
    QTest::newRow("row editor") << 3 << "frmRowEdit"
                                << "frmRowEdit" << QRect(34, 133, 785, 107) << true
                                << closeMinimize;
}

void ShellTest::designedWindows() {
    QFETCH(int, index);
    QFETCH(QString, objectName);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(bool, fixedSize);
    QFETCH(int, borderIcons);
    // The windows are not shown here, so the size and position compared below are those set at
    // creation, before a window system could move anything.
    test::ProgramFixture program;
    program.start();
    Form* form = program.app().FormAt(static_cast<std::size_t>(index));
    QCOMPARE(form->objectName(), objectName);
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(form->size(), geometry.size());
    QCOMPARE(form->pos(), geometry.topLeft());
    // A window is of fixed size when its smallest and largest sizes are equal; the main window's
    // must differ.
    QCOMPARE(form->minimumSize() == form->maximumSize(), fixedSize);
    QVERIFY(form->isWindow());
    // Takes away the bits for the kind of window and for the title itself, so that what remains
    // can be compared with the button hints of the data row.
    const Qt::WindowFlags hints = form->windowFlags() & ~Qt::WindowType_Mask & ~Qt::WindowTitleHint;
    if (borderIcons == 0) // resizable, with every button the window system gives
        QVERIFY(!hints.testFlag(Qt::CustomizeWindowHint));
    else
        QCOMPARE(int(hints), borderIcons);
    QCOMPARE(form->palette().color(QPalette::Window), QColor(0xEC, 0xE9, 0xD8));
    QCOMPARE(form->font().pixelSize(), 16);
    QCOMPARE(form->font(), DesignFont());
}

void ShellTest::creationErrorLetsStartupGoOn() {
    // Three windows, the second failing. The recorder has been given no answer, and what it
    // replies by itself lets start-up continue with p2.
    Probes probes(3, 1);
    QCOMPARE(ProbeForm::log,
             QStringList({"create p0", "created p0", "create p1", "create p2", "created p2"}));
    // The window whose handler failed still counts as created.
    QCOMPARE(probes.app.FormCount(), std::size_t{3});
    QCOMPARE(probes.boxes.errors.size(), std::size_t{1});
    const test::RecordedBox& box = probes.boxes.errors[0];
    QCOMPARE(box.caption, probes.app.Title());
    QCOMPARE(box.caption, std::string("tst_shell"));
    // The box opens with the error's own text on a line of its own; of what follows, just the two
    // button names are checked, so the wording may change.
    QVERIFY(box.text.starts_with("File not found (Data2.dat)\n"));
    QVERIFY(box.text.find("OK") != std::string::npos);
    QVERIFY(box.text.find("Cancel") != std::string::npos);
    QVERIFY(!probes.app.Halted());
}

void ShellTest::cancelEndsAtOnce_data() {
    QTest::addColumn<bool>("duringCreation");
    QTest::newRow("error while a window is created") << true;
    QTest::newRow("error in an event handler") << false;
}

// Answers an error box with Cancel and checks that nothing more runs: no further creation, no
// handler, no event loop, and no show or close handler while the windows are destroyed.
void ShellTest::cancelEndsAtOnce() {
    QFETCH(bool, duringCreation);
    ProbeForm::Reset();
    // With 1, p0 is created normally and p1 raises the error; with -1 all three windows succeed
    // and the error comes from the handler below.
    ProbeForm::failCreateAt = duringCreation ? 1 : -1;
    test::Recorder boxes;
    // Has to be set before the windows are created, since in the first row the error is raised in
    // there.
    boxes.AnswerNextError(ErrorChoice::Cancel);
    QStringList before;
    {
        // Lives in a block of its own so that the application and its windows are destroyed before
        // the log is compared again; boxes and before are declared outside because they must
        // outlast it.
        Application app;
        std::vector<std::unique_ptr<ProbeForm>> forms;
        for (int i = 0; i < 3; ++i)
            forms.push_back(app.CreateForm<ProbeForm>());
        if (!duringCreation) {
            QCOMPARE(app.FormCount(), std::size_t{3});
            app.Handle([] { RaiseIOError(IOCause::DiskFull, "Data.dat"); });
        }
        QVERIFY(app.Halted());
        // One request to end, although in the first row CreateForm is called once more after the
        // Cancel.
        QCOMPARE(boxes.endNowCalls, 1);
        QCOMPARE(boxes.lastExitCode, 0);
        bool ranAfterwards = false;
        app.Handle([&] { ranAfterwards = true; });
        QVERIFY(!ranAfterwards);
        QCOMPARE(app.Run(), 0); // returns at once: nothing is shown, no loop runs
        // The failed p1 is counted, but the third CreateForm call adds nothing: p0 and p1 make 2.
        if (duringCreation)
            QCOMPARE(app.FormCount(), std::size_t{2});
        // Copied just before the block ends, so any entry written by a destructor would show as a
        // difference.
        before = ProbeForm::log;
    }
    // Neither ending nor destroying the windows runs a show or close handler.
    QCOMPARE(ProbeForm::log, before);
    for (const QString& entry : ProbeForm::log)
        QVERIFY(!entry.startsWith("close") && !entry.startsWith("show"));
}

// Terminate() sets a flag and returns: the handler that called it runs to its end, nested loop
// included, and Run() returns afterwards.
void ShellTest::terminateTakesEffectAfterTheHandler() {
    Probes probes(2);
    // Queued now but delivered by the loop inside Run(), by which time p0 has been shown.
    QTimer::singleShot(0, [&] {
        probes.app.Handle([&] {
            probes.app.Terminate();
            // A box shown after the request still runs its own loop and waits for its answer.
            QEventLoop box;
            // Delivered by box.exec() below, which would otherwise not return. Passing box as the
            // context ties the callback to the life of that loop object.
            QTimer::singleShot(0, &box, [&] {
                ProbeForm::log << "box answered";
                box.quit();
            });
            box.exec();
            ProbeForm::log << "after terminate";
            probes.app.Terminate(); // a second request is harmless
            ProbeForm::log << "handler end";
        });
    });
    // Queued behind the handler that terminates; its entry is missing from the expected log, so it
    // must not run.
    QTimer::singleShot(0, [&] { probes.app.Handle([] { ProbeForm::log << "next event"; }); });
    // Run() shows the main form and no other window, hence "show p0" after the creation entries
    // and no "show p1".
    QCOMPARE(probes.app.Run(), 0);
    QVERIFY(probes.app.Terminated());
    QCOMPARE(ProbeForm::log,
             QStringList({"create p0", "created p0", "create p1", "created p1", "show p0",
                          "box answered", "after terminate", "handler end"}));
}

void ShellTest::closeRequest_data() {
    // 0 is the main form, being the first window created; 1 is a secondary one.
    QTest::addColumn<int>("window");
    QTest::addColumn<bool>("visibleBefore");
    QTest::addColumn<bool>("closeFails");
    QTest::addColumn<bool>("visibleAfter");
    QTest::addColumn<bool>("terminated");
    QTest::newRow("secondary window hides") << 1 << true << false << false << false;
    QTest::newRow("hidden window runs its handler") << 1 << false << false << false << false;
    // The window is still visible afterwards: closing the main form requests the end of the
    // program and does not hide it first.
    QTest::newRow("main form ends the program") << 0 << true << false << true << true;
    QTest::newRow("failing handler keeps the window") << 1 << true << true << true << false;
    // An error in the close handler cancels the request, so the program is not asked to end
    // either.
    QTest::newRow("failing handler of the main form") << 0 << true << true << true << false;
}

void ShellTest::closeRequest() {
    QFETCH(int, window);
    QFETCH(bool, visibleBefore);
    QFETCH(bool, closeFails);
    QFETCH(bool, visibleAfter);
    QFETCH(bool, terminated);
    Probes probes(2);
    ProbeForm* form = probes[static_cast<std::size_t>(window)];
    form->failClose = closeFails;
    if (visibleBefore)
        form->Show();
    // Drops the entries of creation and showing, so that the first entry below can come from the
    // close request alone.
    ProbeForm::log.clear();

    form->close(); // what the title-bar close button does

    // value(0) gives an empty string when the log is empty, so a handler that did not run shows as
    // a failed comparison and not as an access out of range.
    QCOMPARE(ProbeForm::log.value(0), "close " + form->name);
    QCOMPARE(form->isVisible(), visibleAfter);
    QCOMPARE(probes.app.Terminated(), terminated);
    QCOMPARE(probes.boxes.errors.size(), std::size_t{closeFails ? 1u : 0u});
    if (closeFails)
        QVERIFY(probes.boxes.errors[0].text.starts_with("Access denied (Options.ini)"));
}

void ShellTest::showHandlerRunsOnlyWhenBecomingVisible() {
    Probes probes(2);
    ProbeForm::log.clear();
    probes[1]->Show();
    // Already visible, so the handler does not run again and the log keeps its single entry.
    probes[1]->Show();
    QCOMPARE(ProbeForm::log, QStringList({"show p1"}));
    probes[1]->Hide();
    QVERIFY(!probes[1]->isVisible());
    // Visible again after Hide(), which counts as a new showing: a second entry appears.
    probes[1]->Show();
    QCOMPARE(ProbeForm::log, QStringList({"show p1", "show p1"}));
}

void ShellTest::windowGoneWhileTheProgramRuns_data() {
    // Place in the application's list; the test picks the window to delete by it.
    QTest::addColumn<int>("index");
    QTest::newRow("user management") << 2;
    QTest::newRow("row editor") << 3;
}

// The application and the wires between the windows find a deleted window gone; showing the login
// dialog (which hides the others) and leaving through it (which closes them all) go on without it.
void ShellTest::windowGoneWhileTheProgramRuns() {
    QFETCH(int, index);
    test::ProgramFixture program;
    program.start();
    if (index == 2)
        program.windows.UserManagement.reset();
    else
        program.windows.RowEdit.reset();
    Application& app = program.app();
    // The deleted window keeps its place in the list, so the indexes of the others do not shift;
    // FormAt() gives null for it.
    QCOMPARE(app.FormCount(), std::size_t{4});
    QVERIFY(!app.FormAt(static_cast<std::size_t>(index)));
    QCOMPARE(app.MainForm(), static_cast<Form*>(&program.login()));
    // Queued before Run(), which blocks until the program ends; the click thus comes once the loop
    // is running.
    QTimer::singleShot(0, [&] { test::Click(&program.login(), "btExit"); });
    QCOMPARE(app.Run(), 0);
    QVERIFY(app.Terminated());
    // An ordinary end through Terminate(), as opposed to the immediate one after Cancel in an
    // error box.
    QVERIFY(!app.Halted());
    QVERIFY(program.boxes.errors.empty());
}

// Without an application around it a handler's error would cross the event loop, so none runs.
void ShellTest::windowOutlivingTheApplicationRunsNoHandler() {
    ProbeForm::Reset();
    test::Recorder boxes;
    std::unique_ptr<ProbeForm> form;
    {
        Application app;
        form = app.CreateForm<ProbeForm>();
        form->Show();
    }
    // If the handler ran after all, it would throw with no application there to catch the error.
    form->failClose = true;
    ProbeForm::log.clear();
    form->close(); // what the title-bar close button does
    QVERIFY(ProbeForm::log.isEmpty());
    // The close request is refused as well, not merely left without its handler.
    QVERIFY(form->isVisible());
    QVERIFY(boxes.errors.empty());
}

void ShellTest::questionDefaultsToNo_data() {
    QTest::addColumn<QString>("answer"); // a key, or the caption of the button clicked
    QTest::addColumn<bool>("yes");
    QTest::newRow("Enter") << "Return" << false;
    QTest::newRow("Escape") << "Escape" << false;
    QTest::newRow("Нет") << "Нет" << false;
    QTest::newRow("Да") << "Да" << true;
}

void ShellTest::questionDefaultsToNo() {
    QFETCH(QString, answer);
    QFETCH(bool, yes);
    QtInteraction boxes;
    QString seen;
    // Starts as the opposite of the expected answer, so the test cannot pass unless Question() has
    // returned the right one.
    bool answered = !yes;
    // Asked from inside the event loop, as the program asks; answered as a person would.
    QTimer::singleShot(0, [&] {
        // Queued before Question() blocks, so it is delivered by the message box's own loop, when
        // the box is up and modal.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Read before the answer is given, as that closes the box.
            seen = box->windowTitle() + "|" + box->text() + "|" + box->defaultButton()->text();
            // "Return" and "Escape" match no caption, so in those rows nothing is clicked, the box
            // stays visible and the key is sent below. In the other rows the click closes the box
            // and no key follows.
            for (QAbstractButton* button : box->buttons())
                if (button->text() == answer)
                    QTest::mouseClick(button, Qt::LeftButton);
            if (box->isVisible())
                QTest::keySequence(box, QKeySequence(answer));
        });
        answered = boxes.Question("Velkanorimex", "Удалить?");
        // Reached after the question has been answered; ends the exec() below.
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    QCOMPARE(answered, yes);
    QCOMPARE(seen, QString("Velkanorimex|Удалить?|Нет"));
}

void ShellTest::loginExitBeforeLoginEndsTheProgram() {
    test::ProgramFixture program;
    program.start();
    bool loginWasShown = false;
    QTimer::singleShot(0, [&] {
        // Noted while the loop runs, because the click that follows ends the program and the state
        // after Run() would not tell.
        loginWasShown = program.login().isVisible();
        QTest::mouseClick(test::Control<QPushButton>(&program.login(), "btExit"), Qt::LeftButton);
    });
    QCOMPARE(program.app().Run(), 0);
    QVERIFY(loginWasShown);
    QVERIFY(program.app().Terminated());
    QVERIFY(!program.app().Halted());
    QVERIFY(!program.mainWindow().isVisible());
    QVERIFY(!program.userManagement().isVisible());
    QVERIFY(!program.rowEditor().isVisible());
    QVERIFY(program.boxes.errors.empty());
}

void ShellTest::loginExitWhileLoggedInOnlyHides() {
    test::ProgramFixture program;
    program.start();
    // The one difference that decides what the exit button does: with 0, as in the test before, it
    // ends the program; with 1 it just hides the dialog. It is set directly, without going through
    // a login.
    program.state.LoggedIn = 1;
    program.mainWindow().Show();
    program.login().Show();
    QTest::mouseClick(test::Control<QPushButton>(&program.login(), "btExit"), Qt::LeftButton);
    QVERIFY(!program.login().isVisible());
    QVERIFY(program.mainWindow().isVisible());
    QVERIFY(!program.app().Terminated());
}

// The login dialog is the application's main form, so this window ends the program by a rule of
// its own; an ordinary secondary window would only hide, as closeRequest shows.
void ShellTest::mainWindowCloseEndsTheProgram() {
    test::ProgramFixture program;
    program.start();
    program.mainWindow().Show();
    program.mainWindow().close();
    QVERIFY(program.app().Terminated());
    QVERIFY(program.boxes.errors.empty());
}

void ShellTest::loginShowHidesDialogsAndEmptiesFields() {
    test::ProgramFixture program;
    program.start();
    program.userManagement().Show();
    program.rowEditor().Show();
    auto* name = program.login().findChild<QLineEdit*>("edUserName");
    auto* password = program.login().findChild<QLineEdit*>("edPassword");
    // Filled while the dialog is hidden, so that the emptying can be put down to Show().
    name->setText("Anna");
    password->setText("secret");
    program.login().Show();
    QVERIFY(program.login().isVisible());
    QVERIFY(!program.userManagement().isVisible());
    QVERIFY(!program.rowEditor().isVisible());
    QVERIFY(name->text().isEmpty());
    QVERIFY(password->text().isEmpty());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
}

void ShellTest::title_data() {
    QTest::addColumn<QString>("userName");
    QTest::addColumn<int>("dbState");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not created") << "Anna" << 0
                                 << "Velkanorimex - Anna - База данных и таблица не созданы";
    QTest::newRow("created") << "Anna" << 1
                             << "Velkanorimex - Anna - База данных и таблица созданы";
    QTest::newRow("Cyrillic name")
        << "Иван Петров" << 1 << "Velkanorimex - Иван Петров - База данных и таблица созданы";
    // Nothing stands in for an empty name: the separators on both sides of it stay, which gives
    // two spaces in a row.
    QTest::newRow("empty name") << "" << 0 << "Velkanorimex -  - База данных и таблица не созданы";
    // Only 0 and 1 have a text. Any other state leaves the title ending in the separator, with its
    // trailing space.
    QTest::newRow("state 2 has no text") << "Anna" << 2 << "Velkanorimex - Anna - ";
    QTest::newRow("negative state has no text") << "Anna" << -1 << "Velkanorimex - Anna - ";
    QTest::newRow("largest state has no text") << "Anna" << 2147483647 << "Velkanorimex - Anna - ";
}

void ShellTest::title() {
    QFETCH(QString, userName);
    QFETCH(int, dbState);
    QFETCH(QString, expected);
    // The same expected text is checked twice: here from the plain function, below from the
    // window, which is given just the name and takes the state from the program's table.
    QCOMPARE(QString::fromStdString(MainWindowTitle(userName.toStdString(), dbState)), expected);

    test::ProgramFixture program;
    program.start();
    program.state.Table.RestoreState(dbState);
    program.mainWindow().SetTitle(userName);
    QCOMPARE(program.mainWindow().windowTitle(), expected);
}

void ShellTest::ioErrorText_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<std::string>("file");
    QTest::addColumn<std::string>("expected");
    // ENOENT has two texts. This name has no folder part, so the file is what is missing; in the
    // next row the folder named in the path does not exist.
    QTest::newRow("missing file") << ENOENT << std::string("Data2.dat")
                                  << std::string("File not found (Data2.dat)");
    QTest::newRow("missing folder") << ENOENT << std::string("no-such-folder/Data.dat")
                                    << std::string("Path not found (no-such-folder/Data.dat)");
    QTest::newRow("too many open files")
        << EMFILE << std::string("Options.ini") << std::string("Too many open files (Options.ini)");
    QTest::newRow("permission") << EACCES << std::string("Options.ini")
                                << std::string("Access denied (Options.ini)");
    // Shares its text with EACCES, as EFBIG below shares "Disk full" with ENOSPC.
    QTest::newRow("read-only filesystem")
        << EROFS << std::string("Data.dat") << std::string("Access denied (Data.dat)");
    QTest::newRow("bad handle") << EBADF << std::string("Data.dat")
                                << std::string("Invalid file handle (Data.dat)");
    QTest::newRow("no space") << ENOSPC << std::string("Data2.dat")
                              << std::string("Disk full (Data2.dat)");
    QTest::newRow("file size limit")
        << EFBIG << std::string("Data2.dat") << std::string("Disk full (Data2.dat)");
    // A code without a text of its own is quoted as its number and the system's message; 5 is EIO
    // on Linux.
    QTest::newRow("other, with its code")
        << EIO << std::string("Data.dat")
        << std::string("System error 5: Input/output error (Data.dat)");
}

void ShellTest::ioErrorText() {
    QFETCH(int, err);
    QFETCH(std::string, file);
    QFETCH(std::string, expected);
    test::WorkDir dir;
    try {
        RaiseIOError(err, file);
        QFAIL("no error raised");
    } catch (const FileError& error) {
        QCOMPARE(std::string(error.what()), expected);
        // The name is also kept apart from the message, unchanged, for callers that need the file
        // itself.
        QCOMPARE(error.fileName(), file);
    }
    // Reading past the end sets no errno value, so this text is checked by building the error from
    // its cause.
    QCOMPARE(std::string(FileError(IOCause::ReadPastEnd, "Data.dat").what()),
             std::string("Read past end of file (Data.dat)"));
}

void ShellTest::realBoxesQuoteABoundedText_data() {
    QTest::addColumn<bool>("errorBox");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("shown");
    const std::string failed = "Connection to database failed.\r\n";
    const std::string huge(10'000'000, 'h');
    const std::string notFound = "could not translate host name \"";
    const std::string hostHint = "Что делать: такого имени хоста сеть не знает; проверьте имя "
                                 "хоста (первая строка Options.ini).";
    const std::string pressOk = "\n\nPress OK to ignore the error and go on; data may be left "
                                "inconsistent.\nPress Cancel to end the program.";
    // Taken from the error really raised for 1,000 nines, so the row follows the program's own
    // shortening; the expected text has 300 of them and an ellipsis.
    std::string portError;
    try {
        PortNumber(std::string(1000, '9'));
    } catch (const ConvertError& error) {
        portError = error.what();
    }
    // Every text goes through both kinds of box, which must shorten it alike.
    for (const bool errorBox : {false, true}) {
        const char* const box = errorBox ? "error box" : "message box";
        QTest::addRow("%s, short lines as they are", box)
            << errorBox << failed + "FATAL:  role \"anna\" does not exist\r\n"
            << QString::fromStdString("Connection to database failed.\nFATAL:  role \"anna\" does "
                                      "not exist\n");
        // What libpq says of a host line of 10 MB: the line keeps its first and last 500
        // characters, so that libpq's words around the host show, and the hint below it whole.
        const std::string address = "\" to address: Name or service not known";
        // The words before the host take 31 characters and those after it 39, so 469 and 461
        // letters of the host remain on the two sides of the ellipsis, 500 characters each way.
        QTest::addRow("%s, a host line of 10 MB", box)
            << errorBox << failed + notFound + huge + address + "\n" + hostHint
            << QString::fromStdString("Connection to database failed.\n" + notFound +
                                      std::string(500 - notFound.size(), 'h') + "…" +
                                      std::string(500 - address.size(), 'h') + address + "\n" +
                                      hostHint);
        // The port line is quoted cut short once, where the error is raised; the box shows the
        // error's words and what the buttons do whole.
        QTest::addRow("%s, a port line of 1,000 digits", box)
            << errorBox << portError + pressOk
            << QString::fromStdString("\"" + std::string(300, '9') +
                                      "…\" is not a valid integer value" + pressOk);
        // Of the 40 lines kept, 20 come from the start, here empty, and 20 from the end. The
        // breaks after the ellipsis add up to 20: the 17 written here, the two that open pressOk
        // and the one between its two sentences.
        QTest::addRow("%s, 10 MB of lines", box)
            << errorBox << std::string(10'000'000, '\n') + pressOk
            << QString(20, '\n') + QString::fromUtf8("…") + QString(17, '\n') +
                   QString::fromStdString(pressOk);
    }
}

// The boxes the program shows, answered as soon as they are up: a box shows at most 1,000
// characters of a line, and 40 lines, of a text that came from outside, always with the words at
// both ends of a line and the last lines.
void ShellTest::realBoxesQuoteABoundedText() {
    QFETCH(bool, errorBox);
    QFETCH(std::string, text);
    QFETCH(QString, shown);
    // Earlier tests asked the application to end with no event loop running, which ends the next
    // loop at once, the box's too; a loop of the application's own clears that.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QString inBox;
    // Repeats every 10 ms: the calls below block until the box is closed, so the timer looks for
    // the box from inside the box's own loop and clicks once it is up.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&inBox] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Read before the click, which closes the box. Were no box ever found, inBox would
            // stay empty and the last comparison would fail.
            inBox = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(10);
    QtInteraction boxes;
    if (errorBox)
        QCOMPARE(boxes.ErrorBox("velkanorimex", text), ErrorChoice::Ok);
    else
        boxes.MessageBox("Velkanorimex", text);
    QCOMPARE(inBox, shown);
}

// Creates the QApplication that windows and message boxes need before any slot runs. The include
// after it brings in the meta-object code, since the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
