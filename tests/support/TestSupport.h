// What the tests share: a recorder in place of the boxes, a fresh working folder, the program's
// state and real windows started as the program starts them, and the private PostgreSQL server
// reached through libpq's own defaults.
#pragma once

#include "core/Interaction.h"
#include "gui/Application.h"
#include "gui/Program.h"
#include "gui/ProgramState.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {

struct RecordedBox {
    std::string caption;
    std::string text;
    bool waitCursor = false; // the program showed the wait cursor when the box came
};

// Keeps every box's caption and text, answers the error box as queued (OK when nothing is
// queued) and turns "end at once" into a Halt exception, which the application's error handler
// records instead of ending the test process. Installed for its lifetime.
class Recorder final : public Interaction {
public:
    Recorder();
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void MessageBox(const std::string& caption, const std::string& textUtf8) override;
    ErrorChoice ErrorBox(const std::string& caption, const std::string& textUtf8) override;
    // Answers as queued, "Да" when nothing is queued: the tests mean what they click.
    bool Question(const std::string& caption, const std::string& textUtf8) override;
    [[noreturn]] void EndNow(int exitCode) override;

    void AnswerNextError(ErrorChoice choice) { answers.push_back(choice); }
    void AnswerNextQuestion(bool yes) { questionAnswers.push_back(yes); }

    std::vector<RecordedBox> messages;
    std::vector<RecordedBox> errors;
    std::vector<RecordedBox> questions;
    std::deque<ErrorChoice> answers;
    std::deque<bool> questionAnswers;
    int endNowCalls = 0;
    int lastExitCode = -1;

private:
    Interaction* previous_;
};

// A fresh temporary folder made the current working directory for the object's lifetime.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// The program as main starts it, in a fresh working folder, with boxes recorded: a fresh state,
// the four real windows created in order (start() does that), the event loop left to the test.
class ProgramFixture {
public:
    ProgramFixture();
    ~ProgramFixture();
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    // Lays down what the working folder lacks of a complete set of files (unless told not to),
    // then creates the windows.
    void start(bool completeFiles = true);
    Application& app() { return *app_; }

    // Lets the event loop run until the operation the session runs has ended and its outcome has
    // been shown; fails the test through qFatal when that takes longer than a minute.
    void Wait();

    // The windows, once start() has created them.
    LoginDialog& login() const;
    MainWindow& mainWindow() const;
    UserManagementDialog& userManagement() const;
    RowEditor& rowEditor() const;

    Recorder boxes;
    WorkDir dir;
    ProgramState state;
    Windows windows;

private:
    std::unique_ptr<Application> app_; // goes first: the windows refer to the state
};

// Lets the event loop run until the session has no operation running and has delivered the
// outcome of the last; false when that takes longer than a minute.
bool WaitForSession(DatabaseSession& session);

// An account for a users file: its name, its password and its rights.
struct Account {
    std::string name;
    std::string password;
    std::int32_t rights = AllRights;
};

// Writes the users file of the current folder with these accounts, in this order.
void SaveAccounts(std::initializer_list<Account> accounts);

// The control of window named name, which must be there.
template <class T = QWidget> T* Control(QWidget* window, const QString& name) {
    auto* control = window->findChild<T*>(name);
    if (!control)
        qFatal("no control %s", qPrintable(name));
    return control;
}

// Writes into the current folder what it lacks of the program's three files: an empty users file,
// the designed layout, options naming no host (libpq's defaults apply) and port 5432.
void WriteMissingFiles();

// Runs sql in dbName on the test server, apart from the program's connection, through libpq's
// defaults. Returns the rows, one line each with the fields joined by '|'; a failure fails the
// test through qFatal unless mayFail is set, when the error text is returned instead.
std::string Sql(const char* dbName, const std::string& sql, bool mayFail = false);

// The server without the program's database, as every database test starts.
void DropClientsDatabase();

// The host and port lines that reach the test server, for an options file.
std::string TestServerOptions();

// Empty when libpq's defaults reach the test server; otherwise why not.
std::string TestServerProblem();

// A second user's session that holds tb_clients of the program's database locked against every
// other use, for its lifetime or until Release().
class LockedTable {
public:
    LockedTable();
    ~LockedTable();
    LockedTable(const LockedTable&) = delete;
    LockedTable& operator=(const LockedTable&) = delete;
    void Release();

private:
    ConnHandle conn_;
};

// A listener on the loopback address that takes connections and never answers, as a hung machine
// would. Listens for its lifetime.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Stops or starts the test command's server ("stop", "start"); false when this run cannot.
bool ControlServer(const char* what);

// A TCP port of the loopback address that nothing listens on: a connection there is refused.
int UnusedPort();

// The test server with its postmaster stopped for the object's lifetime: open sessions go on,
// new connections get no answer. The test command names the server in VX_TEST_CLUSTER.
class PausedServer {
public:
    PausedServer();
    ~PausedServer();
    PausedServer(const PausedServer&) = delete;
    PausedServer& operator=(const PausedServer&) = delete;
    bool paused() const { return pid_ > 0; }

private:
    long pid_ = 0;
};

// A FIFO made at path, where one of the program's files belongs. Someone writes a few zero bytes
// into it every half second, so that a reader that waits on it, as the program once did, goes on
// and fails its test rather than holding it until its time-out.
class Fifo {
public:
    explicit Fifo(const QString& path);
    ~Fifo();
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

private:
    std::string path_;
    std::jthread feeder_;
};

} // namespace vx::test

// Fails the test (never skips it) when the private server of the test command is not reachable.
#define VX_REQUIRE_TEST_SERVER()                                                                   \
    do {                                                                                           \
        const std::string problem_ = vx::test::TestServerProblem();                                \
        if (!problem_.empty())                                                                     \
            QFAIL(                                                                                 \
                ("no test server (run the tests through scripts/test.sh): " + problem_).c_str());  \
    } while (false)
