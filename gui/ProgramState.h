// What the program knows while it runs, owned in one place: built at start-up, handed to each
// window as it is built, gone when the program ends.
#pragma once

#include "core/OptionsFile.h"
#include "core/UserStore.h"
#include "db/DatabaseSession.h"
#include "table/ClientTable.h"

#include <cstdint>

namespace vx {

struct ProgramState {
    // Without a server the table's operations wait for the answers handed in: the windows' tests
    // of what needs none.
    explicit ProgramState(bool withServer = true) : Table(withServer ? &Session : nullptr) {}

    UserStore Users;
    // 1 while a user is logged in, 0 otherwise.
    std::int32_t LoggedIn = 0;
    // The account of the most recent successful login; read only while LoggedIn is 1.
    UserRecord* CurrentUser = nullptr;
    // The server's host and port as loaded at start; written back when the main window closes.
    OptionsFile Options;
    // The connection, which runs the work on the server.
    DatabaseSession Session;
    // The client rows the grid shows, their changes on the server and the state of the database.
    ClientTable Table;
};

} // namespace vx
