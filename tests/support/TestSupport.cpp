#include "tests/support/TestSupport.h"

#include "app/Startup.h"
#include "db/uClientsDB.h"
#include "users/uUsers.h"

#include <QDir>
#include <QFile>
#include <libpq-fe.h>

namespace vx::test {

Recorder::Recorder() : previous_(SetInteraction(this)) {}

Recorder::~Recorder() {
    SetInteraction(previous_);
}

void Recorder::MessageBox(const std::string& caption, const std::string& textUtf8) {
    messages.push_back({caption, textUtf8});
}

ErrorChoice Recorder::ErrorBox(const std::string& caption, const std::string& textUtf8) {
    errors.push_back({caption, textUtf8});
    if (answers.empty())
        return ErrorChoice::Ok;
    const ErrorChoice choice = answers.front();
    answers.pop_front();
    return choice;
}

void Recorder::EndNow(int exitCode) {
    ++endNowCalls;
    lastExitCode = exitCode;
    throw Halt{exitCode};
}

WorkDir::WorkDir() : previous_(QDir::currentPath()) {
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        qFatal("cannot make a temporary working folder");
}

WorkDir::~WorkDir() {
    QDir::setCurrent(previous_);
}

void ResetProgramState() {
    DBConnection = TDBConnection{};
    LoggedIn = 0;
    CurrentUser = nullptr;
    Users.Clear();
}

ProgramFixture::ProgramFixture() {
    ResetProgramState();
}

ProgramFixture::~ProgramFixture() {
    app_.reset();
    ResetProgramState();
}

void ProgramFixture::start(bool completeFiles) {
    if (completeFiles && !QFile::exists(dir.file(UsersFileName)))
        TUsersObject().SaveUsers();
    app_ = std::make_unique<TApplication>();
    CreateForms(*app_);
}

std::string TestServerProblem() {
    // Empty texts let libpq apply its defaults: PGHOST, PGPORT and PGUSER of the test command.
    PGconn* conn = PQsetdbLogin("", "", nullptr, nullptr, "template1", "", "");
    const ConnHandle owner(conn);
    if (PQstatus(conn) == CONNECTION_OK)
        return {};
    return PQerrorMessage(conn);
}

} // namespace vx::test
