/*
 * Lets a test stand in for the user and the disk. A Recorder puts itself in place of the program's
 * Interaction, so that boxes become records answered from queues, and gives the earlier one back
 * at its end. WorkDir moves the process into a temporary folder, so it has to exist before
 * SaveAccounts or WriteMissingFiles writes to the current one. Fifo feeds a named pipe from a
 * thread of its own.
 */
#include "tests/support/CoreSupport.h"

#include "core/Errors.h"
#include "core/LayoutFile.h"
#include "core/OptionsFile.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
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
    // The static makes this run once in a process. A second installation would store QuietHandler
    // as its own previous handler, and the next message passed on would recurse without end.
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(QuietHandler);
        return true;
    }();
    (void)installed;
}

} // namespace

Recorder::Recorder() : previous_(SetInteraction(this)) {
    InstallQuietHandler();
}

// Recorders nest like a stack: each one restores what it replaced, so the inner one must go first.
Recorder::~Recorder() {
    SetInteraction(previous_);
}

namespace {

bool WaitCursorShown() {
    // Tests may run with a plain QCoreApplication or none; the cast then gives null, and no cursor
    // is asked for.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

} // namespace

void Recorder::MessageBox(const std::string& caption, const std::string& textUtf8) {
    messages.push_back({caption, textUtf8, WaitCursorShown()});
    if (whileShown)
        whileShown(messages.back());
}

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
    // The callback runs before the queue is looked at, so it can still choose the answer with
    // AnswerNextQuestion.
    if (whileAsked)
        whileAsked(questions.back());
    if (questionAnswers.empty())
        return true;
    const bool yes = questionAnswers.front();
    questionAnswers.pop_front();
    return yes;
}

void Recorder::EndNow(int exitCode) {
    // Both are noted before the throw, so a test can check them once Halt has been caught.
    ++endNowCalls;
    lastExitCode = exitCode;
    throw Halt{exitCode};
}

WorkDir::WorkDir() : previous_(QDir::currentPath()) {
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        qFatal("cannot make a temporary working folder");
}

WorkDir::~WorkDir() {
    // The process leaves the folder here, before dir_ is destroyed and removes it.
    QDir::setCurrent(previous_);
}

void SaveAccounts(std::initializer_list<Account> accounts) {
    UserStore users;
    for (const Account& account : accounts)
        users.AddUser(account.name, CredentialHash(account.name), CredentialHash(account.password),
                      account.rights);
    users.SaveUsers();
}

void WriteMissingFiles() {
    if (!QFile::exists(UsersFileName))
        UserStore().SaveUsers();
    if (!QFile::exists(LayoutFileName))
        LayoutFile::Save(DesignedLayout);
    if (!QFile::exists(OptionsFileName)) {
        OptionsFile options; // an empty host: libpq's defaults reach the test server
        options.HostPort = qEnvironmentVariable("PGPORT", "5432").toStdString();
        options.Save();
    }
}

Fifo::Fifo(const QString& path) : path_(QFile::encodeName(path).toStdString()) {
    if (::mkfifo(path_.c_str(), 0644) != 0)
        qFatal("cannot make the FIFO %s", qPrintable(path));
    feeder_ = std::jthread([this](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is never true, so the wait ends by time-out or by a stop request and
        // returns false either way; stop_requested tells the two apart. A stop therefore does not
        // wait out the half second.
        while (!wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; }) &&
               !stop.stop_requested()) {
            // Reading and writing, so that the open never waits and no write meets a closed end.
            const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            const char zeros[64] = {};
            // The descriptor does not block: with the pipe full the write fails at once and the
            // thread can still be stopped.
            const ssize_t written = ::write(fd, zeros, sizeof zeros);
            static_cast<void>(written);
            ::close(fd);
        }
    });
}

Fifo::~Fifo() = default; // the feeder stops and is joined

} // namespace vx::test
