// What the program knows while it runs, owned in one place: built at start-up, handed to each
// window as it is built, gone when the program ends.
#pragma once

#include "core/OptionsFile.h"
#include "core/UserStore.h"
#include "db/DatabaseSession.h"

#include <cstdint>

namespace vx {

struct ProgramState {
    UserStore Users;
    // 1 while a user is logged in, 0 otherwise.
    std::int32_t LoggedIn = 0;
    // The account of the most recent successful login; read only while LoggedIn is 1.
    UserRecord* CurrentUser = nullptr;
    // The server's host and port as loaded at start; written back when the main window closes.
    OptionsFile Options;
    // The connection, the state of the program's database and the client rows the grid shows.
    DatabaseSession Session;
};

} // namespace vx
