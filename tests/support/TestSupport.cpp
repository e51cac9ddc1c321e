/*
 * Stands in for the surroundings the program normally has: the person answering its boxes, its
 * working folder, its files and its PostgreSQL server. Most helpers here do their work in the
 * constructor and undo it in the destructor, so a test gets its conditions from an object's scope.
 * ProgramFixture puts a recorder, a folder and the program's state together; start() must run
 * before its window accessors are used. The database helpers open connections of their own through
 * libpq, independent of the program's session. A helper that cannot set up its condition mostly
 * ends the process through qFatal, while PausedServer and ControlServer report the failure to the
 * caller.
 */
#include "tests/support/TestSupport.h"

#include "core/LayoutFile.h"
#include "core/OptionsFile.h"
#include "core/UserStore.h"
#include "db/ClientDatabase.h"
#include "gui/Program.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <arpa/inet.h>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <libpq-fe.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::test {
namespace {

// Qt's offscreen platform cannot raise a window; that is no news in a test log.
QtMessageHandler previousHandler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support raise()")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Installed once the test framework has installed its own handler, which it then passes on to.
void InstallQuietHandler() {
    // The static local makes the installation happen once per process, however many recorders are
    // created. A second installation would store QuietHandler as its own predecessor, and passing
    // a message on would then recurse without end.
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(QuietHandler);
        return true;
    }();
    (void)installed;
}

} // namespace

// The recorder keeps the interaction it displaces and puts it back on destruction, so nested
// recorders must end in the reverse order of their creation.
Recorder::Recorder() : previous_(SetInteraction(this)) {
    InstallQuietHandler();
}

Recorder::~Recorder() {
    SetInteraction(previous_);
}

namespace {

// An override cursor exists only in a GUI application, so under a plain QCoreApplication, or with
// no application at all, the answer is false. overrideCursor() is null while no override is set.
bool WaitCursorShown() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

} // namespace

void Recorder::MessageBox(const std::string& caption, const std::string& textUtf8) {
    messages.push_back({caption, textUtf8, WaitCursorShown()});
}

// The box is recorded before an answer is taken, and each queued answer serves one box: with one
// answer queued, the first error box gets it and the second gets Ok.
ErrorChoice Recorder::ErrorBox(const std::string& caption, const std::string& textUtf8) {
    errors.push_back({caption, textUtf8, WaitCursorShown()});
    if (answers.empty())
        return ErrorChoice::Ok;
    const ErrorChoice choice = answers.front();
    answers.pop_front();
    return choice;
}

bool Recorder::Question(const std::string& caption, const std::string& textUtf8) {
    questions.push_back({caption, textUtf8, WaitCursorShown()});
    if (questionAnswers.empty())
        return true;
    const bool yes = questionAnswers.front();
    questionAnswers.pop_front();
    return yes;
}

// The count and the exit code are stored before the throw, so a test can still read them after
// Halt has been caught.
void Recorder::EndNow(int exitCode) {
    ++endNowCalls;
    lastExitCode = exitCode;
    throw Halt{exitCode};
}

WorkDir::WorkDir() : previous_(QDir::currentPath()) {
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        qFatal("cannot make a temporary working folder");
}

// The process leaves the folder here, before the QTemporaryDir member is destroyed and removes it.
WorkDir::~WorkDir() {
    QDir::setCurrent(previous_);
}

ProgramFixture::ProgramFixture() = default;

ProgramFixture::~ProgramFixture() {
    app_.reset();
}

// The files come first, so that they are in place when the application and the windows are
// created.
void ProgramFixture::start(bool completeFiles) {
    if (completeFiles)
        WriteMissingFiles();
    app_ = std::make_unique<Application>();
    CreateForms(*app_, state, windows);
}

void ProgramFixture::Wait() {
    if (!WaitForSession(state.Session))
        qFatal("the session's operation did not end within a minute");
}

namespace {

template <class T> T& Created(T* window) {
    if (!window)
        qFatal("the window was not created");
    return *window;
}

} // namespace

LoginDialog& ProgramFixture::login() const {
    return Created(windows.Login);
}

MainWindow& ProgramFixture::mainWindow() const {
    return Created(windows.Main);
}

UserManagementDialog& ProgramFixture::userManagement() const {
    return Created(windows.UserManagement);
}

RowEditor& ProgramFixture::rowEditor() const {
    return Created(windows.RowEdit);
}

// Polls in steps of 5 ms for up to 60000 ms. Busy() is asked again after the last events, so an
// outcome that starts another operation at once yields false.
bool WaitForSession(DatabaseSession& session) {
    QElapsedTimer waited;
    waited.start();
    while (session.Busy() && waited.elapsed() < 60000)
        QTest::qWait(5);
    QCoreApplication::processEvents(); // what the outcome set in motion
    return !session.Busy();
}

void SaveAccounts(std::initializer_list<Account> accounts) {
    UserStore users;
    for (const Account& account : accounts)
        users.AddUser(account.name, CredentialHash(account.name), CredentialHash(account.password),
                      account.rights);
    users.SaveUsers();
}

// Each file is checked separately, so one that a test wrote beforehand is kept.
void WriteMissingFiles() {
    if (!QFile::exists(UsersFileName))
        UserStore().SaveUsers();
    if (!QFile::exists(LayoutFileName))
        LayoutFile::Save(DesignedLayout);
    if (!QFile::exists(OptionsFileName)) {
        OptionsFile options; // an empty host: libpq's defaults reach the test server
        options.HostPort = "5432";
        options.Save();
    }
}

// Every call opens and closes its own connection. Two rows of two fields come back as
// "1|a\n2|b\n"; a command without rows gives an empty string, and an SQL null looks like an empty
// field.
std::string Sql(const char* dbName, const std::string& sql, bool mayFail) {
    const ConnHandle conn(PQsetdbLogin("", "", nullptr, nullptr, dbName, "", ""));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        if (mayFail)
            return PQerrorMessage(conn.get());
        qFatal("test server: %s", PQerrorMessage(conn.get()));
    }
    const ResultHandle result = OwnResult(PQexec(conn.get(), sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (mayFail)
            return PQresultErrorMessage(result.get());
        qFatal("%s: %s", sql.c_str(), PQresultErrorMessage(result.get()));
    }
    std::string rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        for (int field = 0; field < PQnfields(result.get()); ++field) {
            if (field)
                rows += '|';
            rows += PQgetvalue(result.get(), row, field);
        }
        rows += '\n';
    }
    return rows;
}

// Connects to template1 because a session cannot drop the database it is connected to; FORCE ends
// the sessions still using it.
void DropClientsDatabase() {
    Sql("template1", "DROP DATABASE IF EXISTS db_company_management WITH (FORCE)");
}

std::string TestServerOptions() {
    return qEnvironmentVariable("PGHOST").toStdString() + "\r\n" +
           qEnvironmentVariable("PGPORT", "5432").toStdString() + "\r\n";
}

// BEGIN leaves the transaction open after PQexec returns, which keeps the lock held. ACCESS
// EXCLUSIVE blocks even a plain SELECT. After a failed connection PQexec yields no result, whose
// status is an error too, so that case also ends in qFatal.
LockedTable::LockedTable()
    : conn_(PQsetdbLogin("", "", nullptr, nullptr, "db_company_management", "", "")) {
    const ResultHandle result =
        OwnResult(PQexec(conn_.get(), "BEGIN; LOCK TABLE tb_clients IN ACCESS EXCLUSIVE MODE"));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        qFatal("cannot lock tb_clients: %s", PQerrorMessage(conn_.get()));
}

LockedTable::~LockedTable() {
    Release();
}

void LockedTable::Release() {
    conn_.reset(); // the transaction ends with the session, and the lock with it
}

// The port stays zero in the address, so the system picks a free one and getsockname tells which.
// Nothing calls accept: the kernel completes the connection from the backlog, and the client then
// waits for an answer.
SilentListener::SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        qFatal("cannot listen on the loopback address");
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    ::close(fd_);
}

bool ControlServer(const char* what) {
    const QString control = qEnvironmentVariable("VX_TEST_SERVER_CONTROL");
    return !control.isEmpty() && QProcess::execute("bash", {control, what}) == 0;
}

int UnusedPort() {
    const SilentListener taken; // a port the system gave out, free again once it closes
    return taken.port();
}

// The first line of postmaster.pid holds the postmaster's process id. Text that is no number
// becomes 0, and the check keeps 0 and negative values from kill, which would signal a whole
// process group. After any failure pid_ is 0, so paused() is false and the destructor sends
// nothing.
PausedServer::PausedServer() {
    QFile pidFile(qEnvironmentVariable("VX_TEST_CLUSTER") + "/data/postmaster.pid");
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    pid_ = QString::fromLatin1(pidFile.readLine()).trimmed().toLong();
    if (pid_ <= 0 || ::kill(static_cast<pid_t>(pid_), SIGSTOP) != 0)
        pid_ = 0;
}

PausedServer::~PausedServer() {
    if (pid_ > 0)
        ::kill(static_cast<pid_t>(pid_), SIGCONT);
}

std::string TestServerProblem() {
    // Empty texts let libpq apply its defaults: PGHOST, PGPORT and PGUSER of the test command.
    PGconn* conn = PQsetdbLogin("", "", nullptr, nullptr, "template1", "", "");
    const ConnHandle owner(conn);
    if (PQstatus(conn) == CONNECTION_OK)
        return {};
    return PQerrorMessage(conn);
}

Fifo::Fifo(const QString& path) : path_(QFile::encodeName(path).toStdString()) {
    if (::mkfifo(path_.c_str(), 0644) != 0)
        qFatal("cannot make the FIFO %s", qPrintable(path));
    feeder_ = std::jthread([this](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is always false, so the wait ends either after half a second, for the next
        // write, or at once when a stop is requested, which keeps the destructor from waiting out
        // the interval.
        while (!wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; }) &&
               !stop.stop_requested()) {
            // Reading and writing, so that the open never waits and no write meets a closed end.
            const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            const char zeros[64] = {};
            const ssize_t written = ::write(fd, zeros, sizeof zeros);
            static_cast<void>(written);
            ::close(fd);
        }
    });
}

Fifo::~Fifo() = default; // the feeder stops and is joined

} // namespace vx::test
